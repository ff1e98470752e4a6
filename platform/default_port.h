#pragma once

// The popup receiver's port: where the senders send, and where quipcatch
// listens, unless told otherwise. The texts that name it (quipcatch's
// --help, the manual pages, README.md) say 12001.
inline constexpr int kDefaultPort = 12001;
