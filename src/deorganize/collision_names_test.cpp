/*
 * Tests numbered_name on extensions, leading points, a trailing point and non-ASCII text, then
 * tests claim_free_name with repeated claims against a seeded taken set and a fake folder check.
 */
#include "deorganize/collision_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ordanex {
namespace {

TEST(CollisionNames, TheNumberGoesBeforeTheLastExtension) {
  struct Case {
    const char* name;
    const char* first;
  };
  const Case cases[] = {
      {"report.pdf", "report (1).pdf"},   {"README", "README (1)"},         {".gitignore", ".gitignore (1)"},
      {"archive.tar.gz", "archive.tar (1).gz"}, {"a.", "a (1)."},         {".config.json", ".config (1).json"},
      {"Ärger.TXT", "Ärger (1).TXT"},
  };
  // For "a." the point sits at index 1, not 0, so the suffix is the lone point and the result is
  // "a (1).".
  for (const Case& c : cases) EXPECT_EQ(numbered_name(c.name, 1), c.first) << c.name;
  EXPECT_EQ(numbered_name("report.pdf", 12), "report (12).pdf");
}

TEST(CollisionNames, NamesAreClaimedAgainstTakenNamesInAnyCaseAndAgainstTheFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;       // lower-cased names already in the folder
    std::set<std::string> on_disk;        // names the folder check reports as present
    std::vector<std::string> claims;      // the same name claimed again and again
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"three of the same name", {}, {}, {"a.txt", "a.txt", "a.txt"}, {"a.txt", "a (1).txt", "a (2).txt"}},
      {"a subfolder of the same name in other capitals", {"photos"}, {}, {"Photos"}, {"Photos (1)"}},
      {"a numbered name that is taken too", {"a.txt", "a (1).txt"}, {}, {"a.txt"}, {"a (2).txt"}},
      {"a name the index missed but the folder holds", {}, {"a.txt", "a (1).txt"}, {"a.txt"}, {"a (2).txt"}},
      {"capitals outside ASCII", {"ärger.txt"}, {}, {"ÄRGER.txt"}, {"ÄRGER (1).txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own taken set, so claims add up within a case but never carry over to
    // the next.
    TakenNames taken(c.taken.begin(), c.taken.end());
    std::vector<std::string> got;
    for (const std::string& name : c.claims) {
      // The occupied check looks up the exact candidate, so in the fourth case "a.txt" and "a
      // (1).txt" count as present and the claim lands on "a (2).txt" though taken starts empty.
      got.push_back(claim_free_name(name, taken, [&](std::string_view n) { return c.on_disk.contains(std::string(n)); }));
    }
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace ordanex
