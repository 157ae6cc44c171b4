/*
 * Turns a stored operation name into its FileOperation value and refuses any other name, without a
 * position.
 */
#include "settings/settings_enums.hpp"

#include <string>

namespace ordanex {

JsonResult<FileOperation> file_operation_from_name(std::string_view name) {
  for (std::size_t i = 0; i < EnumNames<FileOperation>::kNames.size(); ++i) {
    // The index is the value's number, because the names follow declaration order.
    if (EnumNames<FileOperation>::kNames[i] == name) return static_cast<FileOperation>(i);
  }
  return std::unexpected(SourceError::json("unknown variant `" + std::string(name) + "`, expected `move` or `copy`"));
}

}  // namespace ordanex
