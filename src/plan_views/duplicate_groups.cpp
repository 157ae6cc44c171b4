/*
 * Turns an analysis snapshot's duplicate map into groups, each with its retained copy and
 * redundant files, for the review reply, and writes them as JSON. list_duplicate_groups walks the
 * files once and buckets each mapped file under the path it maps to, numbering groups in order of
 * first appearance. It then builds one first-position index and lets build_duplicate_group look up
 * each keeper and sort the members by index. get_duplicate_groups runs this under the stored
 * analysis's lock; serialize and encode emit the fixed key layout.
 */
#include "plan_views/duplicate_groups.hpp"

#include <algorithm>

namespace ordanex {
namespace {

// Copies one scanned file's display fields along with its position in the analysed files.
DuplicateMember member_of(const ScannedFile& file, std::size_t index, bool is_keeper) {
  return DuplicateMember{index, file.path, file.name, file.size, is_keeper};
}

}  // namespace

FirstIndexOfPath first_index_of_path(std::span<const ScannedFile> files) {
  FirstIndexOfPath first;
  first.reserve(files.size());
  // try_emplace never overwrites, so a repeated path keeps its first index. For example, equal
  // paths at 1 and 4 map to 1.
  for (std::size_t i = 0; i < files.size(); ++i) first.try_emplace(files[i].path, i);
  return first;
}

std::optional<DuplicateGroup> build_duplicate_group(std::span<const ScannedFile> files,
                                                    const FirstIndexOfPath& first_index,
                                                    const std::filesystem::path& keeper,
                                                    std::span<const std::size_t> redundant) {
  // When no analysed file has the keeper's path, there is no group, and its redundant files do not
  // appear in the listing.
  const auto found = first_index.find(keeper);
  if (found == first_index.end()) return std::nullopt;
  DuplicateGroup group{keeper.native(), {}};
  group.members.reserve(redundant.size() + 1);
  // The keeper is appended before the redundant files; sorting by index then puts it in place.
  // Redundant files 9 and 2 with keeper 7 give the order 2, 7, 9.
  group.members.push_back(member_of(files[found->second], found->second, true));
  for (const std::size_t i : redundant) group.members.push_back(member_of(files[i], i, false));
  std::sort(group.members.begin(), group.members.end(),
            [](const DuplicateMember& a, const DuplicateMember& b) { return a.index < b.index; });
  return group;
}

std::vector<DuplicateGroup> list_duplicate_groups(const AnalysisSnapshot& snapshot) {
  const std::vector<ScannedFile>& files = snapshot.files;
  // Returns early so the path index is not built when there is nothing to group.
  if (snapshot.duplicates.empty()) return {};
  std::vector<const std::string*> keepers;
  // Groups are keyed by path so keepers compare as paths. keepers holds pointers to strings in
  // snapshot.duplicates, which this call does not change.
  std::unordered_map<std::filesystem::path, std::size_t> group_of_keeper;
  std::vector<std::vector<std::size_t>> redundant;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto entry = snapshot.duplicates.find(files[i].path);
    if (entry == snapshot.duplicates.end()) continue;
    // try_emplace gives a new keeper the next group number, keepers.size(). A keeper seen before
    // reuses its number. With 2→7, 4→1, 9→7, the group for f7 is 0 (first seen at index 2) and the
    // group for f1 is 1.
    auto [it, added] = group_of_keeper.try_emplace(entry->second, keepers.size());
    if (added) {
      keepers.push_back(&entry->second);
      redundant.emplace_back();
    }
    redundant[it->second].push_back(i);
  }
  // Built once, after bucketing, and shared by all groups.
  const FirstIndexOfPath first_index = first_index_of_path(files);
  std::vector<DuplicateGroup> groups;
  groups.reserve(keepers.size());
  for (std::size_t g = 0; g < keepers.size(); ++g) {
    // A group whose keeper is missing is skipped without leaving a gap in the result.
    if (auto group = build_duplicate_group(files, first_index, std::filesystem::path(*keepers[g]), redundant[g])) {
      groups.push_back(std::move(*group));
    }
  }
  return groups;
}

Result<std::vector<DuplicateGroup>> get_duplicate_groups(const AppState& state) {
  // The lock guard lives until return, so the analysis cannot change during the listing.
  auto analysis = state.last_analysis->lock();
  if (!analysis->has_value()) return fail(errors::NoActivePlan{});
  return list_duplicate_groups(**analysis);
}

// Keys are written in the member order of DuplicateGroup and DuplicateMember.
void serialize_duplicate_groups(JsonWriter& writer, const std::vector<DuplicateGroup>& groups) {
  writer.begin_array();
  for (const DuplicateGroup& group : groups) {
    writer.begin_object();
    writer.key("keeperPath").string(group.keeper_path);
    writer.key("members").begin_array();
    for (const DuplicateMember& member : group.members) {
      writer.begin_object();
      writer.key("index").u64(member.index);
      writer.key("path").string(member.path);
      writer.key("fileName").string(member.file_name);
      writer.key("size").u64(member.size);
      writer.key("isKeeper").boolean(member.is_keeper);
      writer.end_object();
    }
    writer.end_array();
    writer.end_object();
  }
  writer.end_array();
}

std::string encode_duplicate_groups(const std::vector<DuplicateGroup>& groups) {
  std::string out;
  JsonWriter writer(out);
  serialize_duplicate_groups(writer, groups);
  return out;
}

}  // namespace ordanex
