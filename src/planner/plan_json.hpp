#pragma once
// The compact JSON form in which a plan travels to the page. A plan is never
// read back from JSON: it lives in memory and is rebuilt when needed.

#include "base/json_writer.hpp"
#include "planner/plan_records.hpp"

namespace ordanex {

// Writes `plan` as one JSON object: every member of every record in its
// declared order, empty optionals as null, confidence as the shortest text
// of its float. Give it a compact writer for replies. Never fails; not
// thread-safe with respect to `writer`.
void serialize_plan(const OrganizationPlan& plan, JsonWriter& writer);

// Inside an object being written: the member "plan" with the plan object
// (the writer puts the comma when the object already has members).
void serialize_plan_field(JsonWriter& object, const OrganizationPlan& plan);

}  // namespace ordanex
