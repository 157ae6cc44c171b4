#pragma once
// The last guard before a file is placed: nothing is taken out of the
// program's own folders, nor put into them.

#include <optional>
#include <string>
#include <unordered_map>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "fs/own_folders.hpp"
#include "planner/plan_records.hpp"

namespace ordanex {

// A plan may have been made before a setting changed, or name an output or
// vault folder set inside the program's folders: each item is checked once
// more where it is carried out. One per run; not thread-safe.
class OwnFolderGuard {
 public:
  // `own_folders` null or empty: every item may go.
  OwnFolderGuard(const OwnFolders* own_folders, FileSystem& fs) : own_folders_(own_folders), fs_(fs) {}

  // InvalidInput (own_folder_error, "the file stays where it is") when the
  // item's source lies inside an own folder, or its destination inside one
  // that takes no files (the vault folder takes them); none otherwise. Each
  // folder is located once per run.
  std::optional<AppError> refusal(const PlanItem& item);

 private:
  OwnFolders::Hit holding(const std::filesystem::path& folder, bool placing);

  const OwnFolders* own_folders_;
  FileSystem& fs_;
  std::unordered_map<std::string, OwnFolders::Hit> sources_;
  std::unordered_map<std::string, OwnFolders::Hit> destinations_;
};

}  // namespace ordanex
