/*
 * Checks the path-text helpers against tables of inputs and expected results, each failure
 * printing the input it came from.
 */
#include "planner/path_prefix.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace ordanex {
namespace {

TEST(PathPrefix, NormalizedText) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A leading "." survives, so "./x/" gives "./x", while ".." stays unresolved and "/a/../b" comes
  // back unchanged.
  const Case kCases[] = {{"/a//b/./c/", "/a/b/c"}, {"/", "/"}, {"//", "/"}, {"./x/", "./x"}, {"a/./b", "a/b"},
                         {"/a/../b", "/a/../b"},   {"", ""},   {".", "."}};
  for (const Case& c : kCases) EXPECT_EQ(normalized_path_text(c.in), c.out) << c.in;
}

TEST(PathPrefix, WithinAndBelow) {
  struct Case {
    const char* path;
    const char* folder;
    std::optional<std::string> below;
  };
  // "/out" is not within ".", since the normalised folder "." is no prefix of "/out".
  const Case kCases[] = {
      {"/a/b/c.txt", "/a", "b/c.txt"},
      {"/a/b", "/a/b", ""},
      {"/a/b", "/a/b/", ""},
      {"/a/b/", "/a//b", ""},
      {"/ab/c", "/a", std::nullopt},
      {"/a", "/a/b", std::nullopt},
      {"/x/y", "/", "x/y"},
      {"./Organized/Docs/f", "./Organized", "Docs/f"},
      {"/out", ".", std::nullopt},
      {"/A/b", "/a", std::nullopt},  // letter case counts
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(path_below(c.path, c.folder), c.below) << c.path << " in " << c.folder;
    // Within must hold exactly when path_below returns a value, so one table checks both.
    EXPECT_EQ(path_within(c.path, c.folder), c.below.has_value()) << c.path << " in " << c.folder;
  }
}

TEST(PathPrefix, InFolderIgnoringCase) {
  struct Case {
    const char* file;
    const char* folder;
    bool in;
  };
  // "ÄPFEL" is not ASCII, so the quick last-name test is skipped and full lower case decides;
  // "a.jpg" has no slash, hence no parent.
  const Case kCases[] = {
      {"/r/Organized/Images/a.jpg", "/r/organized/images", true},
      {"/r/Organized/Images/a.jpg", "/r/Organized/Images/", true},
      {"/r/ÄPFEL/a.jpg", "/r/äpfel", true},
      {"/r/Organized/Images/sub/a.jpg", "/r/Organized/Images", false},
      {"/a.jpg", "/", true},
      {"a.jpg", "", false},
      {"a.jpg", ".", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_in_folder_ignoring_case(c.file, c.folder), c.in) << c.file;
}

TEST(JoinPathText, OneSeparator) {
  EXPECT_EQ(join_path_text("/a", "b"), "/a/b");
  EXPECT_EQ(join_path_text("/vault/", "b"), "/vault/b");
  // The folder "/" already ends in a slash, so no second one is added.
  EXPECT_EQ(join_path_text("/", "b"), "/b");
}

}  // namespace
}  // namespace ordanex
