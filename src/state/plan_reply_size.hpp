#pragma once
// How long the JSON of a plan reply may grow, so that its buffer is taken
// once: a plan of 300,000 items writes some 230 MB, and growing the buffer
// by doubling would hold the old and the new one together on the way.

#include <cstddef>
#include <string_view>

#include "planner/plan_records.hpp"

namespace ordanex {

// The bytes `utf8` takes as a JSON string, quotes and escapes included (and
// U+FFFD for each piece of invalid UTF-8): json_quoted_size.
std::size_t json_text_bound(std::string_view utf8);

// The most bytes serialize_plan writes for `plan` in the compact form; at
// most a few dozen bytes per item above the real length. Reads the plan
// only; thread-safe.
std::size_t plan_json_bound(const OrganizationPlan& plan);

}  // namespace ordanex
