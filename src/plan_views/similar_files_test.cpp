/*
 * Table test of is_similar_file against one reference at index 0, "/home/u/scans/a.pdf". It covers
 * the same-index rule, extension matching, and each folder-name case when same_folder is set.
 */
#include "plan_views/similar_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace ordanex {
namespace {

ScannedFile file_at(std::string path, std::string extension) {
  return ScannedFile{path, std::filesystem::path(path).filename().string(), std::move(extension), 1, {}};
}

TEST(IsSimilarFile, Table) {
  const ScannedFile reference = file_at("/home/u/scans/a.pdf", "pdf");
  // The reference folder is passed as an argument rather than derived from reference, so each case
  // sets it explicitly.
  const std::optional<std::string> scans = "scans";
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    std::size_t candidate_index;
    ScannedFile candidate;
    bool same_folder;
    std::optional<std::string> reference_folder;
    bool similar;
  };
  // "/b.pdf" has no folder name, and the "\xff" folder is not valid UTF-8. Both give none, so they
  // match only a reference folder that is absent or empty.
  const Case kCases[] = {
      {"the reference itself, never", 0, reference, false, scans, false},
      {"same extension, any folder", 1, file_at("/x/b.pdf", "pdf"), false, scans, true},
      {"other extension", 1, file_at("/home/u/scans/b.txt", "txt"), false, scans, false},
      {"only one without extension", 1, file_at("/x/README", ""), false, scans, false},
      {"folder names compared lower-cased", 1, file_at("/other/Scans/b.pdf", "pdf"), true, scans, true},
      {"full Unicode lower case", 1, file_at("/ÉTÉ/b.pdf", "pdf"), true, std::string("été"), true},
      {"another folder", 1, file_at("/home/u/docs/b.pdf", "pdf"), true, scans, false},
      {"candidate without a folder name", 1, file_at("/b.pdf", "pdf"), true, scans, false},
      {"reference without a folder name", 1, file_at("/home/u/scans/b.pdf", "pdf"), true, none, false},
      {"neither has a folder name", 1, file_at("/b.pdf", "pdf"), true, none, true},
      {"an empty reference name counts as none", 1, file_at("/b.pdf", "pdf"), true, std::string(), true},
      {"folder name not valid text", 1, file_at("/x/\xff/b.pdf", "pdf"), true, none, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_similar_file(0, reference, c.same_folder, c.reference_folder, c.candidate_index, c.candidate),
              c.similar);
  }
  // Two files without an extension are similar when folders are not compared, because their empty
  // extensions are equal.
  const ScannedFile bare = file_at("/x/README", "");
  EXPECT_TRUE(is_similar_file(0, bare, false, none, 1, file_at("/y/LICENSE", "")));
}

}  // namespace
}  // namespace ordanex
