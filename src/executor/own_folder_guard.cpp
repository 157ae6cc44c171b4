/*
 * Checks each plan item's source folder, then its destination folder, against the program's own
 * folders. Each folder's answer is cached for the run, in one map for sources or another for
 * destinations, keyed by its native path.
 */
#include "executor/own_folder_guard.hpp"

namespace ordanex {

OwnFolders::Hit OwnFolderGuard::holding(const std::filesystem::path& folder, bool placing) {
  auto& known = placing ? destinations_ : sources_;
  auto [found, added] = known.try_emplace(folder.native());
  // try_emplace adds a default Hit, so only a folder not seen before is looked up.
  if (added) found->second = own_folders_->holding(folder, fs_, placing);
  return found->second;
}

std::optional<AppError> OwnFolderGuard::refusal(const PlanItem& item) {
  if (own_folders_ == nullptr || own_folders_->empty()) return std::nullopt;
  // A file lies inside the folder that holds it.
  const auto refused = [](const std::string& file, OwnFolders::Hit own) {
    own.itself = false;
    return own_folder_error(file, own, "the file stays where it is");
  };
  if (auto own = holding(std::filesystem::path(item.source_path).parent_path(), false)) {
    return refused(item.source_path, own);
  }
  if (auto own = holding(std::filesystem::path(item.destination_path).parent_path(), true)) {
    return refused(item.destination_path, own);
  }
  return std::nullopt;
}

}  // namespace ordanex
