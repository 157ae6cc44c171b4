#include "planner/identical_twin.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "fs/read_file.hpp"

namespace ordanex {

bool is_identical_twin(std::string_view source, std::uint64_t source_size, std::string_view destination,
                       FileSystem& fs) {
  const std::filesystem::path to(destination);
  // Only a plain file of the same size is worth reading; a link is never
  // the twin, whatever it leads to.
  const auto there = fs.lstat(to);
  if (!there || !S_ISREG(there->st_mode) || static_cast<std::uint64_t>(there->st_size) != source_size) return false;
  return same_file_content(std::filesystem::path(source), to, fs).value_or(false);
}

}  // namespace ordanex
