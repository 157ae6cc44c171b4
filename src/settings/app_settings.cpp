/*
 * Defaults come from the member initialisers; the clone is the struct's copy, which copies every
 * text and list.
 */
#include "settings/app_settings.hpp"

namespace ordanex {

std::string default_theme() { return "light"; }
std::string default_rename_template() { return "{original}.{ext}"; }
std::string default_archive_folder_name() { return "Archive"; }

AppSettings default_settings() { return AppSettings{}; }

AppSettings clone_settings(const AppSettings& settings) { return settings; }

}  // namespace ordanex
