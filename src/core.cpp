// The core library is the sum of the subsystem libraries it links.
namespace ordanex {
const char* core_version() { return "0.1.0"; }
}  // namespace ordanex
