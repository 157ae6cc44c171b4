#pragma once
// A hint for large buffers that are filled at once.

#include <cstddef>

namespace ordanex {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages: tens of megabytes written in one go then cost a few
// hundred page faults instead of thousands. Only a hint; nothing changes
// when it is refused or the range holds no whole huge page.
void prefer_huge_pages(void* data, std::size_t bytes);

}  // namespace ordanex
