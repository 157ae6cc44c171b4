#include "executor/empty_dirs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "base/text.hpp"
#include "planner/path_prefix.hpp"

namespace ordanex {
namespace {

// The separator between the output roots of a plan that has several.
constexpr std::string_view kOutputRootSeparator = " \xC2\xB7 ";

bool is_protected(const std::filesystem::path& folder, const std::vector<std::string>& protected_texts) {
  const std::string text = normalized_path_text(folder.native());
  return std::any_of(protected_texts.begin(), protected_texts.end(),
                     [&](const std::string& p) { return normalized_within(text, p); });
}

// The walk of one tree: what it needs at every level, and whether it ended.
struct RemovalWalk {
  const std::vector<std::string>& protected_texts;
  FileSystem& fs;
  std::vector<RemovedDir>* removed_dirs;
  const RemovalHook& about_to_remove;
  const OwnFolders* own_folders;
  bool stopped = false;
};

std::uint64_t remove_below(const std::filesystem::path& folder, RemovalWalk& walk) {
  // lstat: a symbolic link, to a folder or not, is never entered and never removed.
  auto info = walk.fs.lstat(folder);
  if (!info || !S_ISDIR(info->st_mode)) return 0;
  if (is_protected(folder, walk.protected_texts)) return 0;
  if (walk.own_folders != nullptr && walk.own_folders->is_own(*info, folder.filename().native())) return 0;
  auto names = walk.fs.list_dir(folder);
  if (!names) return 0;
  std::uint64_t removed = 0;
  for (const std::string& name : *names) {
    if (walk.stopped) return removed;
    removed += remove_below(folder / name, walk);
  }
  if (walk.stopped) return removed;
  // Removed only when it holds nothing at all now; rmdir itself refuses a
  // folder that something entered meanwhile.
  auto left = walk.fs.list_dir(folder);
  if (!left || !left->empty()) return removed;
  RemovedDir dir{decode_utf8_lossy(folder.native()), static_cast<std::uint32_t>(info->st_mode & 07777)};
  if (walk.about_to_remove && !walk.about_to_remove(dir)) {
    walk.stopped = true;
    return removed;
  }
  if (walk.fs.rmdir(folder)) {
    ++removed;
    if (walk.removed_dirs != nullptr) walk.removed_dirs->push_back(std::move(dir));
  }
  return removed;
}

std::string display_text(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }
std::string lower_display_text(const std::filesystem::path& path) { return to_lower(display_text(path)); }

// Adds the lower-cased display text of every file below `folder` (not
// folders, not links; links are not followed) to `files`. False when any
// part of the tree cannot be read.
bool collect_files(const std::filesystem::path& folder, std::vector<std::string>& files, FileSystem& fs) {
  auto names = fs.list_dir(folder);
  if (!names) return false;
  for (const std::string& name : *names) {
    const std::filesystem::path entry = folder / name;
    auto info = fs.lstat(entry);
    if (!info) return false;
    if (S_ISDIR(info->st_mode)) {
      if (!collect_files(entry, files, fs)) return false;
    } else if (!S_ISLNK(info->st_mode)) {
      files.push_back(lower_display_text(entry));
    }
  }
  return true;
}

std::unordered_set<std::string> remaining_files(const std::vector<std::string>& roots, FileSystem& fs) {
  std::unordered_set<std::string> remaining;
  for (const std::string& root : roots) {
    const std::filesystem::path path(root);
    auto info = fs.lstat(path);
    if (!info) continue;
    std::vector<std::string> files;
    if (S_ISDIR(info->st_mode)) {
      if (!collect_files(path, files, fs)) continue;
    } else if (!S_ISLNK(info->st_mode)) {
      files.push_back(lower_display_text(path));
    }
    remaining.insert(files.begin(), files.end());
  }
  return remaining;
}

// Whether a candidate folder is expected to hold no file once the moves
// are done: nothing directly inside it is a file that stays.
bool predicted_empty(const std::filesystem::path& folder, const std::unordered_set<std::string>& remaining,
                     FileSystem& fs) {
  auto names = fs.list_dir(folder);
  if (!names) return true;
  for (const std::string& name : *names) {
    const std::filesystem::path entry = folder / name;
    auto info = fs.lstat(entry);
    if (!info || S_ISDIR(info->st_mode) || S_ISLNK(info->st_mode)) continue;
    if (remaining.contains(lower_display_text(entry))) return false;
  }
  return true;
}

}  // namespace

std::uint64_t remove_empty_dirs(const std::filesystem::path& folder,
                                const std::vector<std::filesystem::path>& protected_dirs, FileSystem& fs,
                                std::vector<RemovedDir>* removed, const RemovalHook& about_to_remove,
                                const OwnFolders* own_folders) {
  std::vector<std::string> protected_texts;
  protected_texts.reserve(protected_dirs.size());
  for (const auto& dir : protected_dirs) protected_texts.push_back(normalized_path_text(dir.native()));
  RemovalWalk walk{protected_texts, fs, removed, about_to_remove, own_folders};
  return remove_below(folder, walk);
}

Result<std::vector<std::string>> preview_empty_dirs(const AppState& state, FileSystem& fs) {
  const PlanHandle held = current_plan(state);
  if (!held) return fail(errors::NoActivePlan{});
  const OrganizationPlan& plan = *held;
  const FileOperation operation = state.settings->lock()->operation;
  std::vector<std::filesystem::path> sources;
  if (operation == FileOperation::kMove) {
    for (const PlanItem& item : plan.items) {
      if (item.included) sources.emplace_back(item.source_path);
    }
  }
  if (sources.empty()) return std::vector<std::string>{};

  const std::string_view output_root = plan.output_root;
  const std::string protected_text =
      normalized_path_text(output_root.substr(0, output_root.find(kOutputRootSeparator)));

  std::unordered_set<std::string> remaining = remaining_files(plan.roots, fs);
  for (const auto& source : sources) remaining.erase(lower_display_text(source));

  // Keyed by the normalised text, so "/a/" and "/a" are one candidate.
  std::map<std::string, std::filesystem::path> candidates;
  for (const auto& source : sources) {
    for (std::filesystem::path folder = source.parent_path(); !folder.empty(); folder = folder.parent_path()) {
      const std::string text = normalized_path_text(folder.native());
      const bool in_a_root = std::any_of(plan.roots.begin(), plan.roots.end(), [&](const std::string& root) {
        return normalized_within(text, normalized_path_text(root));
      });
      if (in_a_root && !normalized_within(text, protected_text)) candidates.emplace(text, folder);
      if (folder == folder.parent_path()) break;
    }
  }

  std::vector<std::string> predicted;
  for (const auto& [text, folder] : candidates) {
    if (predicted_empty(folder, remaining, fs)) predicted.push_back(display_text(folder));
  }
  std::sort(predicted.begin(), predicted.end());
  predicted.erase(std::unique(predicted.begin(), predicted.end()), predicted.end());
  return predicted;
}

}  // namespace ordanex
