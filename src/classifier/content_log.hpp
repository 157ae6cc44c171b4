#pragma once
// Where the content readers log.

#include <string_view>

namespace ordanex {

inline constexpr std::string_view kContentLogTarget = "quorvane_lib::classifier::content";

}  // namespace ordanex
