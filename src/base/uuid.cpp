/*
 * A random UUID from libuuid, written into 36 characters plus a null.
 */
#include "base/uuid.hpp"

#include <uuid/uuid.h>

namespace ordanex {
std::string new_uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}
}  // namespace ordanex
