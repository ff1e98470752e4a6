#pragma once

// The plug-in's texts in the user's language, by gettext with the plug-in's
// own domain, quipcast-pidgin (GETTEXT_PACKAGE, set by the build): _() for
// a text, N_() to mark one in a table, translated where it is used,
// printed() for a text with values in it, counted_text() for a count and
// its noun. A text with no translation stays English. po/ holds the
// translations and the template they are made from (po/README.md).
#include <glib/gi18n-lib.h>

#include <string>

// Finds the translations: the folder "locale" beside the plug-in's module
// at `module_path` where there is one (a user's own install, the build),
// else the system's, where the package installs them, found from the
// module's folder (QUIPCAST_LOCALE_FROM_MODULE: ../../../share/locale).
void start_translations(const char* module_path);

// `format` with its values, as printf makes it.
std::string printed(const char* format, ...) G_GNUC_PRINTF(1, 2);

// "`count` `one`" or "`count` `many`", each holding %s for the number, by
// the user's language's rule of plurals.
std::string counted_text(unsigned long count, const char* one, const char* many);
