#pragma once
#include <string>

namespace ordanex {
// A random version-4 UUID in its 36-character lower-case hyphenated form.
// Thread-safe.
std::string new_uuid_v4();
}  // namespace ordanex
