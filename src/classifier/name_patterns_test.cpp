/*
 * Table-driven tests that pin the edges of the two name hints. They cover which names count as
 * project documentation after lower-casing and stem cutting, and which substrings count as an
 * episode marker.
 */
#include "classifier/name_patterns.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace ordanex {
namespace {

TEST(ProjectDocName, ComparesTheWholeLowerCasedStem) {
  struct Case {
    std::string_view name;
    bool project_doc;
  };
  // Only the text after the last dot is cut. So "CHANGELOG.tar.gz" keeps the stem "changelog.tar"
  // and fails, and "readme.md.bak" keeps "readme.md".
  const Case kCases[] = {
      {"README", true},
      {"README.md", true},
      {"readme.txt", true},
      {"LICENSE.pdf", true},
      {"Code_Of_Conduct.rst", true},
      {"CHANGELOG.tar.gz", false},
      {"readme.md.bak", false},
      {"readmes.md", false},
      {"my_readme.md", false},
      {".readme", false},
      {"readme.", true},
      {"api.json", true},
      {"", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_project_doc_name(c.name), c.project_doc) << c.name;
}

TEST(TvEpisodePattern, NeedsNoWordBoundary) {
  struct Case {
    std::string_view name;
    bool matches;
  };
  // "S01E02" fails because the function expects a name already lower-cased. "physics2e3" and
  // "1920x1080" match because no word boundary is checked.
  const Case kCases[] = {
      {"show.s01e02.mkv", true},
      {"s1e2", true},
      {"s2024e100.mp4", true},
      {"physics2e3.mp4", true},
      {"s01xe02.mkv", false},
      {"1x02 pilot.avi", true},
      {"10x5", true},
      {"1920x1080.mp4", true},
      {"se01.mkv", false},
      {"s01e.mkv", false},
      {"s01.e02.mkv", false},
      {"x5.mkv", false},
      {"1x.mkv", false},
      {"S01E02.mkv", false},
      {"", false},
      {"holiday.mp4", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(has_tv_episode_pattern(c.name), c.matches) << c.name;
}

}  // namespace
}  // namespace ordanex
