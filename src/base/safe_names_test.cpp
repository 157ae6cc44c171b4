/*
 * Table tests for sanitize_name and sanitize_folder_name. Each name case also checks
 * is_sanitized_name against the cleaning: it is true exactly when the input comes back unchanged,
 * and true for every result. The folder-name cases probe the 255-byte cut for characters of each
 * UTF-8 width, and the second cleaning pass that follows a cut.
 */
#include "base/safe_names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"

namespace ordanex {
namespace {

TEST(SanitizeName, Table) {
  struct Case {
    const char* name;
    std::string input;
    const char* expected;
  };
  // Order matters in these cases. A tab is a control byte and turns into "_" before trimming, so
  // it stays as "_x". U+3000 and U+00A0 are not forbidden bytes and are trimmed as white space.
  // "prn. " loses its trailing dot and blank first and then gets the suffix.
  const Case kCases[] = {
      {"forbidden characters become _", "a:b?.txt", "a_b_.txt"},
      {"every forbidden character", "\"*/:<>?\\|", "_________"},
      {"trailing dot and blank removed", "report. ", "report"},
      {"dots and blanks only", ". . ..", "Unnamed"},
      {"empty", "", "Unnamed"},
      {"a lone dot", ".", "Unnamed"},
      {"a parent-folder reference", "..", "Unnamed"},
      {"a leading blank is removed", " x", "x"},
      {"leading Unicode white space is removed", "\u3000\u00a0x", "x"},
      {"a leading tab is a control character", "\tx", "_x"},
      {"control characters anywhere", std::string("a\nb\x01", 4) + "c", "a_b_c"},
      {"reserved device name gets _", "LPT1", "LPT1_"},
      {"reserved name in any case", "cOn", "cOn_"},
      {"aux and nul", "nul", "nul_"},
      {"com10 is not reserved", "com10", "com10"},
      {"com0 is not reserved", "com0", "com0"},
      {"only the whole name counts", "con.txt", "con.txt"},
      {"reserved after trimming", "prn. ", "prn_"},
      {"non-ASCII kept", "Ünïcødé 照片.jpg", "Ünïcødé 照片.jpg"},
      {"a leading dot stays", ".gitignore", ".gitignore"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(sanitize_name(c.input), c.expected) << c.name;
    // The quick test agrees with the cleaning, both ways.
    EXPECT_EQ(is_sanitized_name(c.input), c.input == c.expected) << c.name;
    // Cleaning always gives a name that the quick check accepts.
    EXPECT_TRUE(is_sanitized_name(sanitize_name(c.input))) << c.name;
  }
}

// Names from metadata or settings are cut to one folder name's bytes, never
// inside a character, and still sanitised after the cut.
TEST(SanitizeFolderName, FitsOneNameCutAtACharacterBoundary) {
  // Repeats text n times, to build long multibyte inputs.
  const auto times = [](std::string_view text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.append(text);
    return out;
  };
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // Worked cuts. 254 'a' plus é (two bytes) is 257 bytes; byte 255 is é's continuation byte, so
  // the cut steps back to 254. 251 'a' plus a four-byte character is exactly 255, so only "b"
  // goes. 85 three-byte characters fill 255 bytes exactly. "Make_Model_" is 11 bytes, leaving 244
  // 'x'. After the cut, "Model" is followed by blank-dot pairs only, and the second pass trims
  // them all.
  const Case kCases[] = {
      {"a short name is kept", "Canon EOS R5", "Canon EOS R5"},
      {"exactly 255 bytes are kept", std::string(255, 'a'), std::string(255, 'a')},
      {"256 bytes lose the last", std::string(256, 'a'), std::string(255, 'a')},
      {"ASCII far over the limit", std::string(4000, 'm'), std::string(255, 'm')},
      {"a two-byte character straddling the limit is dropped whole", std::string(254, 'a') + "\u00e9zz",
       std::string(254, 'a')},
      {"a three-byte character straddling the limit", std::string(253, 'a') + "\u20ac", std::string(253, 'a')},
      {"a four-byte character straddling the limit", std::string(252, 'a') + "\U0001F4F7", std::string(252, 'a')},
      {"a four-byte character ending at the limit is kept", std::string(251, 'a') + "\U0001F4F7b",
       std::string(251, 'a') + "\U0001F4F7"},
      {"three-byte characters only", times("\u7167", 100), times("\u7167", 85)},
      {"forbidden characters are still replaced", "Make/Model:" + std::string(300, 'x'),
       "Make_Model_" + std::string(244, 'x')},
      {"a cut that ends in blanks and dots is trimmed", "Model" + times(" .", 150) + "x", "Model"},
      {"a cut that leaves a reserved name", "aux" + std::string(300, ' ') + "x", "aux_"},
      {"a cut that leaves nothing", "." + std::string(300, ' ') + "x", "Unnamed"},
  };
  // The "aux" case cuts to aux plus 252 blanks, which trims to "aux" and then gets "_". The
  // lone-dot case trims to nothing and becomes "Unnamed".
  for (const Case& c : kCases) {
    const std::string name = sanitize_folder_name(c.input);
    EXPECT_EQ(name, c.expected) << c.name;
    EXPECT_LE(name.size(), kMaxFileNameBytes) << c.name;
    // Confirms that no cut leaves part of a character behind.
    EXPECT_TRUE(is_valid_utf8(name)) << c.name;
  }
}

}  // namespace
}  // namespace ordanex
