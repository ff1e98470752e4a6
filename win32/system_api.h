#pragma once

// The Windows interfaces the core uses, from the platform's own headers.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
