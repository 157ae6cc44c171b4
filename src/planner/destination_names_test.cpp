/*
 * Table tests of the naming rules: template expansion, when a planned name counts as renamed,
 * agreement of keeps_scanned_name with plan_file_name, numbered candidates in both forms,
 * shortening at the 255-byte limit, and when an item is encrypted. Every case carries a label
 * streamed into the failure message or scoped trace, so a failing row names itself.
 */
#include "planner/destination_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "planner/encrypted_item.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {
namespace {

// Only year, month and day vary between the dates used; the time fields are fixed.
DateTimeFields date(std::int64_t y, int m, int d) { return DateTimeFields{y, m, d, 10, 20, 30, 0, 0}; }

TEST(RenameByTemplate, Table) {
  struct Case {
    const char* name;
    const char* template_text;
    const char* file_name;
    std::optional<DateTimeFields> date;
    std::optional<std::string_view> subcategory;
    const char* expected;
  };
  // Example: "{subcategory}/{original}" on "a.mp3" yields "General/a", then ".mp3" is appended and
  // the sanitiser turns the slash into "_". For "..", the last dot is not the first character, so
  // the stem is ".." with an empty extension, and the expected "Unnamed" is what sanitising
  // leaves.
  const Case kCases[] = {
      {"default keeps the name", "{original}.{ext}", "Photo.JPG", date(2024, 3, 5), {}, "Photo.JPG"},
      {"default on a name without extension", "{original}.{ext}", "README", {}, {}, "README"},
      {"default on a dot file", "{original}.{ext}", ".gitignore", {}, {}, ".gitignore"},
      {"no date: 0000 and the extension appended", "{year}-{original}", "Photo.JPG", {}, {}, "0000-Photo.JPG"},
      {"date tokens", "{date}_{year}_{original}", "a.txt", date(2024, 3, 5), {}, "2024-03-05_2024_a.txt"},
      {"missing date", "{date} {original}", "a.txt", {}, {}, "unknown-date a.txt"},
      {"category folder, not id", "{category}-{original}", "setup.exe", {}, {}, "Applications-setup.exe"},
      {"subcategory or General", "{subcategory}/{original}", "a.mp3", {}, {}, "General_a.mp3"},
      {"subcategory given", "{subcategory} {original}", "a.mp3", {}, "Rock", "Rock a.mp3"},
      {"size in bytes", "{original}-{size}", "a.bin", {}, {}, "a-4096.bin"},
      {"tokens repeat", "{original}{original}", "ab.c", {}, {}, "abab.c"},
      {"unknown braces stay", "{nope}{original}", "a.txt", {}, {}, "{nope}a.txt"},
      {"extension compared with case", "{original}.txt", "a.TXT", {}, {}, "a.txt.TXT"},
      {"braces in the name are not expanded", "{original}.{ext}", "{size} {ext}.txt", {}, {}, "{size} {ext}.txt"},
      {"the result is sanitised", "{original}: {ext}", "a.b", {}, {}, "a_ b.b"},
      {"a template that leaves nothing", "{original}", "...", {}, {}, "Unnamed"},
  };
  for (const Case& c : kCases) {
    // Every case shares the folder "Applications" and size 4096, which is where "a-4096.bin" comes
    // from; only the date and subcategory vary.
    const RenameTokens tokens{c.date, "Applications", c.subcategory, 4096};
    EXPECT_EQ(rename_by_template(c.template_text, c.file_name, tokens), c.expected) << c.name;
  }
}

TEST(PlanFileName, RenamedNameOnlyWhenItDiffers) {
  const RenameTokens tokens{std::nullopt, "Documents", std::nullopt, 1};
  struct Case {
    const char* name;
    const char* file_name;
    std::optional<std::string_view> template_text;
    bool encrypted;
    const char* expected_name;
    std::optional<std::string> expected_renamed;
  };
  // "{original}.{ext}" on "README" first yields "README."; the expected result shows the trailing
  // dot dropped, so the name equals the scanned one and no rename is recorded.
  const Case kCases[] = {
      {"unchanged name", "Photo.JPG", std::nullopt, false, "Photo.JPG", std::nullopt},
      {"default template changes nothing", "README", "{original}.{ext}", false, "README", std::nullopt},
      {"sanitised name counts as renamed", "a:b.txt", std::nullopt, false, "a_b.txt", "a_b.txt"},
      {"encrypted file gets .vault", "tax.pdf", std::nullopt, true, "tax.pdf.vault", "tax.pdf.vault"},
      {"template and .vault", "tax.pdf", "x-{original}", true, "x-tax.pdf.vault", "x-tax.pdf.vault"},
  };
  for (const Case& c : kCases) {
    const PlannedName planned = plan_file_name(c.file_name, c.template_text, tokens, c.encrypted);
    EXPECT_EQ(planned.name, c.expected_name) << c.name;
    EXPECT_EQ(planned.renamed_file_name, c.expected_renamed) << c.name;
  }
}

// The quick check must agree with making the name, for every way a name
// can need a change and for names that need none.
TEST(KeepsScannedName, AgreesWithPlanFileName) {
  const RenameTokens tokens{std::nullopt, "Documents", std::nullopt, 1};
  // Covers invalid and control characters, leading and trailing blanks and dots, names such as
  // "con" and "com1" in both cases, non-ASCII text, the empty name, and lengths on both sides of
  // 255 bytes (252 + ".txt" is 256).
  const std::string names[] = {"Photo.JPG",   "README",    ".bashrc",     "a:b.txt",         "a\tb",
                               "name.",       "name ",     " name",       "\u3000name",       "name\u3000",
                               "",            "con",       "CON",         "con.txt",         "com1",
                               "lpt9",        "lpt0",      "nul ",        "\u00e9t\u00e9.txt", "a|b",
                               "x\x7f",       "..",        ".",           std::string(255, 'n'),
                               std::string(256, 'n'),      std::string(252, 'n') + ".txt"};
  for (const std::string& name : names) {
    // The full planner is the oracle: the quick check must be true exactly when the made name
    // equals its input.
    const bool unchanged = plan_file_name(name, std::nullopt, tokens, false).name == name;
    EXPECT_EQ(keeps_scanned_name(name), unchanged) << "\"" << name << "\"";
  }
}

TEST(NumberedName, Table) {
  EXPECT_EQ(numbered_name("report.pdf", 2), "report (2).pdf");
  // Only the last dot splits, so ".tar" stays in the stem.
  EXPECT_EQ(numbered_name("archive.tar.gz", 3), "archive.tar (3).gz");
  EXPECT_EQ(numbered_name("README", 2), "README (2)");
  EXPECT_EQ(numbered_name(".gitignore", 2), ".gitignore (2)");
  // A trailing dot is an empty extension and stays after the number.
  EXPECT_EQ(numbered_name("a.", 10000), "a (10000).");
}

// The appending form gives the same names, also around the length limit
// where one byte decides whether the stem is shortened.
TEST(NumberedName, AppendedEqualsMade) {
  // "" has no dot and numbers to just " (n)"; "été.txt" checks a multi-byte stem.
  std::vector<std::string> names = {"report.pdf", "archive.tar.gz", "README", ".gitignore", "a.", "", "été.txt"};
  // With ".txt" and " (2)" a stem of up to 247 bytes fits; with " (10000)" only up to 243. These
  // sizes straddle both limits for every n.
  for (std::size_t stem : {243u, 244u, 245u, 246u, 247u, 248u, 251u, 255u}) {
    names.push_back(std::string(stem, 's') + ".txt");
    names.push_back(std::string(stem, 's'));
    // The dot sits mid-name, so for long names the extension itself runs past a hundred bytes.
    names.push_back(std::string(stem / 2, 's') + "." + std::string(stem - stem / 2, 'e'));
  }
  for (const std::string& name : names) {
    for (const std::uint32_t n : {2u, 9u, 10u, 9999u, 10000u}) {
      // A non-empty buffer checks that appending leaves earlier content alone.
      std::string appended = "prefix/";
      append_numbered_name(appended, name, n);
      EXPECT_EQ(appended, "prefix/" + numbered_name(name, n)) << name.size() << " bytes, " << n;
    }
  }
}

// Every name the planner makes must fit in a file name of the file system
// (255 bytes), or the executor can only fail on it: the stem is shortened
// at a character boundary, keeping the extension and the number.
TEST(NamesThatMustFit, AreShortenedInTheStemKeepingTheExtensionAndTheNumber) {
  // 251 + ".txt" is exactly 255 bytes. The accented stem is "b" plus 125 two-byte characters (251
  // bytes), so only cuts of odd length land on a character boundary.
  const std::string ascii_stem(251, 'a');  // with ".txt": 255 bytes
  std::string accented = "b";
  while (accented.size() + 2 <= 251) accented += "\u00e9";  // 251 bytes: "b" + 125 × "é"
  const RenameTokens tokens{std::nullopt, "Documents", std::nullopt, 1};
  struct Case {
    const char* name;
    std::string made;
    std::string ends_with;
  };
  // In the template case, "unknown-date-", the stem, "-Documents" and ".txt" exceed 255 bytes, so
  // the stem is cut and the category is lost, leaving a's before ".txt".
  const Case kCases[] = {
      {"numbered 255-byte name", numbered_name(ascii_stem + ".txt", 2), "a (2).txt"},
      {"numbered, the cut would split a character", numbered_name(accented + ".txt", 2), " (2).txt"},
      {"numbered 10000", numbered_name(ascii_stem + ".txt", 10000), "a (10000).txt"},
      {"numbered without extension", numbered_name(std::string(255, 'r'), 3), "r (3)"},
      {"numbered, the extension alone is too long", numbered_name("a." + std::string(253, 'e'), 2), "e (2)"},
      {"template that lengthens the name",
       plan_file_name(ascii_stem + ".txt", "{date}-{original}-{category}", tokens, false).name, "aaaa.txt"},
      {"encrypted 255-byte name", plan_file_name(ascii_stem + ".txt", std::nullopt, tokens, true).name, "a.txt.vault"},
      {"numbered encrypted name", numbered_name(plan_file_name(accented + ".pdf", std::nullopt, tokens, true).name, 12),
       " (12).vault"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(c.made.size(), kMaxFileNameBytes);
    // 254 is allowed for a split character. In the numbered encrypted case, the 249-byte stem
    // ("b…é.pdf") with " (12)" and ".vault" leaves 244 bytes of stem, which ends inside an é, so
    // 243 are kept.
    EXPECT_GE(c.made.size(), kMaxFileNameBytes - 1);  // shortened no more than a character needs
    EXPECT_TRUE(c.made.ends_with(c.ends_with)) << c.made;
    EXPECT_TRUE(is_valid_utf8(c.made)) << c.made;
  }
  // Names that fit are never touched.
  EXPECT_EQ(fit_file_name(ascii_stem + ".txt"), ascii_stem + ".txt");
  // A 247-byte stem plus " (2)" and ".txt" is exactly 255, the longest stem that needs no cut.
  EXPECT_EQ(numbered_name(std::string(247, 'a') + ".txt", 2), std::string(247, 'a') + " (2).txt");
}

TEST(IsEncryptedItem, NeedsSensitiveDetectionAndEncryptionBothOn) {
  struct Case {
    bool sensitive, enabled, encrypt, expected;
  };
  const Case kCases[] = {
      {true, true, true, true},
      // The classifier may flag a file while detection is off: the executor
      // does not encrypt it then, so it must not get a ".vault" name.
      {true, false, true, false},
      {true, true, false, false},
      {false, true, true, false},
  };
  for (const Case& c : kCases) {
    // Default settings, with only the two switches under test set.
    AppSettings settings;
    settings.sensitive_enabled = c.enabled;
    settings.encrypt_sensitive_files = c.encrypt;
    EXPECT_EQ(is_encrypted_item(c.sensitive, settings), c.expected) << c.sensitive << c.enabled << c.encrypt;
  }
}

}  // namespace
}  // namespace ordanex
