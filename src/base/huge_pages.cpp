/*
 * Rounds the buffer inward to 2 MiB boundaries and advises the kernel only over that aligned span.
 */
#include "base/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace ordanex {

void prefer_huge_pages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // First rounds up and last rounds down: a buffer at 3 MiB that is 4 MiB long advises only [4
  // MiB, 6 MiB).
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace ordanex
