/*
 * Checks that folder settings hold absolute paths and words the refusal: shown_name gives each
 * setting's label for the message, and check_folder_setting trims every value except the vault's
 * before testing it.
 */
#include "settings/folder_settings.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace ordanex {
namespace {

std::string_view shown_name(FolderSetting setting) {
  switch (setting) {
    case FolderSetting::kCustomOutput: return "The destination folder";
    case FolderSetting::kVault: return "The sensitive vault folder";
    case FolderSetting::kWatch: return "The watch folder";
    case FolderSetting::kTrayQuick: return "The tray quick organize folder";
  }
  return "The folder";
}

}  // namespace

// Only a leading '/' counts, so "~/Sorted", ".." and " /x" are all relative.
bool is_absolute_folder_text(std::string_view text) { return text.starts_with('/'); }

AppError relative_folder_error(FolderSetting setting, std::string_view text) {
  return invalid_input(fmt::format("{} must be an absolute path: {}", shown_name(setting), text));
}

Status check_folder_setting(FolderSetting setting, const std::optional<std::string>& value) {
  if (!value || is_blank(*value)) return {};
  const std::string_view used = setting == FolderSetting::kVault ? std::string_view(*value) : trim(*value);
  if (is_absolute_folder_text(used)) return {};
  // The refused text is the same view that was tested, so the message shows the trimmed value.
  return fail(relative_folder_error(setting, used));
}

}  // namespace ordanex
