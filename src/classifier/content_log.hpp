#pragma once
// Where the content readers log.

#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ordanex {

inline constexpr std::string_view kContentLogTarget = "quorvane_lib::classifier::content";

// The text a content reader logs for `error`: the source's own words when it
// has a source, the formatted error otherwise.
inline std::string content_error_text(const AppError& error) {
  if (const SourceError* source = error_source(error)) return source->text();
  return format_app_error(error);
}

}  // namespace ordanex
