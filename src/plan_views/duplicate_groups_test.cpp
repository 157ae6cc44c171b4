/*
 * Tests grouping on small synthetic snapshots. The cases cover member order and where the keeper
 * stands, finding the keeper by the first file with its path, and dropping a group whose keeper is
 * missing. They also check the command's error and JSON reply through a shared AppState.
 */
#include "plan_views/duplicate_groups.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

// File i is "/r/fi.bin" with size 100 + i, so expected values follow from the index; for example,
// f7 has size 107.
AnalysisSnapshot snapshot_of(int file_count) {
  AnalysisSnapshot snapshot;
  for (int i = 0; i < file_count; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    snapshot.files.push_back(ScannedFile{"/r/" + name, name, "bin", static_cast<std::uint64_t>(100 + i), {}});
  }
  return snapshot;
}

std::filesystem::path path_at(const AnalysisSnapshot& s, int i) { return s.files[i].path; }

// Reduces a group to (index, is_keeper) pairs for compact comparison.
std::vector<std::pair<std::uint64_t, bool>> indices_and_keepers(const DuplicateGroup& group) {
  std::vector<std::pair<std::uint64_t, bool>> out;
  for (const DuplicateMember& m : group.members) out.emplace_back(m.index, m.is_keeper);
  return out;
}

TEST(DuplicateGroups, MembersFollowTheirIndicesWithTheKeeperInPlace) {
  AnalysisSnapshot s = snapshot_of(10);
  // Files 9 and 2 map to 7, and file 4 maps to 1. The f7 group comes first because its first
  // redundant file, at index 2, comes before index 4. Inside that group, keeper 7 sits between 2
  // and 9.
  s.duplicates = {{path_at(s, 9), path_at(s, 7)}, {path_at(s, 2), path_at(s, 7)}, {path_at(s, 4), path_at(s, 1)}};
  const auto groups = list_duplicate_groups(s);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].keeper_path, "/r/f7.bin");
  EXPECT_EQ(indices_and_keepers(groups[0]),
            (std::vector<std::pair<std::uint64_t, bool>>{{2, false}, {7, true}, {9, false}}));
  EXPECT_EQ(groups[0].members[1], (DuplicateMember{7, "/r/f7.bin", "f7.bin", 107, true}));
  EXPECT_EQ(indices_and_keepers(groups[1]), (std::vector<std::pair<std::uint64_t, bool>>{{1, true}, {4, false}}));
}

TEST(DuplicateGroups, KeeperIsTheFirstFileWithItsPathAndAMissingKeeperDropsTheGroup) {
  AnalysisSnapshot s = snapshot_of(4);
  // File 3's keeper is index 1, not 4, because the first file with a path wins. File 0 maps to a
  // path that no file has, so that group is dropped.
  s.files.push_back(s.files[1]);  // index 4 repeats index 1's path
  s.duplicates = {{path_at(s, 3), path_at(s, 1)}, {path_at(s, 0), "/elsewhere/gone.bin"}};
  const auto groups = list_duplicate_groups(s);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(indices_and_keepers(groups[0]), (std::vector<std::pair<std::uint64_t, bool>>{{1, true}, {3, false}}));
}

TEST(DuplicateGroups, ReplyFromTheSharedState) {
  const AppState state = make_app_state(AppPaths{}, AppSettings{});
  auto missing = get_duplicate_groups(state);
  // No analysis is stored yet, so the command fails with NO_ACTIVE_PLAN.
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_code(missing.error()), "NO_ACTIVE_PLAN");

  AnalysisSnapshot s = snapshot_of(3);
  *state.last_analysis->lock() = s;
  // A stored analysis with an empty duplicate map gives an empty array, not an error.
  auto none = get_duplicate_groups(state);
  ASSERT_TRUE(none);
  EXPECT_EQ(encode_duplicate_groups(*none), "[]");

  s.duplicates = {{path_at(s, 0), path_at(s, 2)}};
  *state.last_analysis->lock() = s;
  auto one = get_duplicate_groups(state);
  ASSERT_TRUE(one);
  // Members are sorted by index, so the redundant f0 comes before the keeper f2.
  EXPECT_EQ(encode_duplicate_groups(*one),
            R"([{"keeperPath":"/r/f2.bin","members":[)"
            R"({"index":0,"path":"/r/f0.bin","fileName":"f0.bin","size":100,"isKeeper":false},)"
            R"({"index":2,"path":"/r/f2.bin","fileName":"f2.bin","size":102,"isKeeper":true}]}])");
}

}  // namespace
}  // namespace ordanex
