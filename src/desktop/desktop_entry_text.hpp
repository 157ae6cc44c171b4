#pragma once
// The text of the files that put "Organize with Ordanex" into file managers.

#include <filesystem>
#include <string>

#include "base/app_error.hpp"

namespace ordanex {

inline constexpr std::string_view kOrganizeEntryName = "Organize with Ordanex";

// `program` as one argument of an Exec key, ready to be written into a
// desktop file: in double quotes with `"`, `` ` ``, `$` and `\` escaped by
// a backslash, then every `\` of that doubled (the file's own string
// escape) and every `%` doubled (field codes), so a reader gets the path
// back byte for byte. Refuses, as Internal with a reason naming the path,
// a path that is relative, is not valid UTF-8, holds a control character
// (it would end the line and add keys) or names a deleted program (ends in
// " (deleted)", as /proc/self/exe then reads). Pure.
Result<std::string> exec_program_argument(const std::filesystem::path& program);

// The three files, given the quoted program from exec_program_argument:
//  - the folder entry: an application for "inode/directory" that menus do
//    not show, started with the chosen folder (%f);
//  - the action for the background of an open folder in file managers that
//    read "[Nemo Action]" files (%P, the folder shown);
//  - the service menu for folders in file managers that read KDE service
//    menus (%f).
// Each ends with a line break. Pure.
std::string folder_entry_text(const std::string& quoted_program);
std::string background_action_text(const std::string& quoted_program);
std::string service_menu_text(const std::string& quoted_program);

}  // namespace ordanex
