/*
 * Binds gettext's domain to a folder of translations and formats texts with values; counted_text
 * looks in that folder only after start_translations has run.
 */
#include "translation.h"

#include <cstdarg>

void start_translations(const char* module_path) {
  char* folder = g_path_get_dirname(module_path != nullptr ? module_path : ".");
  char* beside = g_build_filename(folder, "locale", nullptr);
  char* installed = g_build_filename(folder, QUIPCAST_LOCALE_FROM_MODULE, nullptr);
  bindtextdomain(GETTEXT_PACKAGE, g_file_test(beside, G_FILE_TEST_IS_DIR) ? beside : installed);
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  g_free(installed);
  g_free(beside);
  g_free(folder);
}

std::string printed(const char* format, ...) {
  va_list values;
  va_start(values, format);
  char* made = g_strdup_vprintf(format, values);
  va_end(values);
  std::string text(made);
  g_free(made);
  return text;
}

std::string counted_text(unsigned long count, const char* one, const char* many) {
  std::string number = std::to_string(count);
  // The raw count picks the plural form, while its decimal text fills the %s that both forms hold.
  return printed(g_dngettext(GETTEXT_PACKAGE, one, many, count), number.c_str());
}
