#include "executor/empty_dirs.hpp"

namespace ordanex {

std::uint64_t remove_empty_dirs(const std::filesystem::path&, const std::vector<std::filesystem::path>&,
                                FileSystem&) {
  return 0;
}

Result<std::vector<std::string>> preview_empty_dirs(const AppState& state, FileSystem&) {
  auto locked = state.plan->lock();
  if (!locked->has_value()) return fail(errors::NoActivePlan{});
  return std::vector<std::string>{};
}

}  // namespace ordanex
