/*
 * Tests for the JSON quoting, the float text and JsonWriter output, each checked against exact
 * expected text. Quoting is compared with a plain byte-at-a-time version over every kind of byte
 * at every offset of the block scan, and json_quoted_size is held to that output's length. Float
 * text must read back as the same bits. One sample document is written in the compact and the
 * pretty style, and keys built at compile time must write exactly what text keys do.
 */
#include "base/json_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "base/float_text.hpp"
#include "base/utf8_sequence.hpp"

namespace ordanex {
namespace {

TEST(JsonQuote, EscapesOnlyWhatJsonRequires) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Only `"`, `\` and bytes below 0x20 are escaped; DEL (0x7F) and `/` pass through unchanged.
  const Case kCases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls in lower-case hex", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"DEL and slash stay raw", "\x7f/", "\"\x7f/\""},
      {"non-ASCII stays raw", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"regex backslashes doubled", R"(~\$.*)", R"("~\\$.*")"},
  };
  for (const auto& c : kCases) EXPECT_EQ(json_quote(c.in), c.out) << c.name;
}

TEST(JsonQuote, ReplacesInvalidUtf8WithOneReplacementPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The expected counts follow utf8_step's lengths: "\xE2\x82z" is one cut-off prefix and gives
  // one replacement, while "\xC0\xAF" and each byte of the surrogate or above-range sequences give
  // one replacement apiece.
  const Case kCases[] = {
      {"stray continuation byte", "a\x80z", "a" + r + "z"},
      {"byte never used", "\xFF", r},
      {"truncated three-byte sequence", "\xE2\x82z", r + "z"},
      {"sequence cut by the end", "a\xC3", "a" + r},
      {"overlong slash", "\xC0\xAF", r + r},
      {"encoded surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
  };
  for (const auto& c : kCases) EXPECT_EQ(json_quote(c.in), "\"" + c.out + "\"") << c.name;
}

// The quoting done one byte at a time, as plainly as it can be written.
std::string plain_quote(std::string_view in) {
  std::string out = "\"";
  for (std::size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) {
      const Utf8Step step = utf8_step(in.substr(i));
      // A valid sequence is copied whole; an invalid one of step.length bytes becomes the single
      // three-byte U+FFFD, the same rule the writer applies.
      out += step.valid ? std::string(in.substr(i, step.length)) : "\xEF\xBF\xBD";
      i += step.length;
      continue;
    }
    static const char* const kNamed[] = {"\\\"", "\\\\", "\\b", "\\t", "\\n", "\\f", "\\r"};
    const std::string_view named_chars = "\"\\\b\t\n\f\r";
    // named_chars and kNamed share their order, so the found index picks the escape, e.g. '\t' at
    // index 3 gives "\\t".
    if (const auto at = named_chars.find(static_cast<char>(c)); at != std::string_view::npos) {
      out += kNamed[at];
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  return out + "\"";
}

// The quoting looks at eight bytes at a time and at the last few bytes
// apart: every kind of byte, at every place around those edges, must come
// out as the plain byte-at-a-time quoting writes it, and json_quoted_size
// must give its length.
TEST(JsonQuote, EveryKindOfByteAtEveryPlaceOfTheScan) {
  const std::string kPieces[] = {
      "\"",
      "\\",
      "\n",
      "\r",
      "\t",
      "\b",
      "\f",
      std::string(1, '\0'),
      "\x01",
      "\x1f",  // escaped
      " ",
      "\x7f",
      "~",
      "/",
      "!",
      "#",  // raw ASCII near the edges
      "\xC3\xA9",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",  // valid multi-byte text
      "\xFF",
      "\x80",
      "\xC3",
      "\xE2\x82",
      "\xC0\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",  // invalid
  };
  for (const std::string& piece : kPieces) {
    // Up to 17 leading bytes put the piece at every offset of a 16-byte block and one past it. Up
    // to 9 trailing bytes make the tail every length the final overlapping eight-byte read can
    // see. For example, 16 'a's and `"` leave one byte after the 16-byte loop, found by shifting
    // the last word right by 7 bytes.
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after = 0; after <= 9; ++after) {
        const std::string in = std::string(before, 'a') + piece + std::string(after, 'z');
        const std::string expected = plain_quote(in);
        ASSERT_EQ(json_quote(in), expected) << testing::PrintToString(in);
        // Invalid bytes change the length: one stray byte becomes three, so the size must be
        // counted, not taken from the input.
        ASSERT_EQ(json_quoted_size(in), expected.size()) << testing::PrintToString(in);
      }
    }
  }
  // Several pieces in one text, some inside one eight-byte block.
  std::string mixed;
  // Rounds add 0, 1 and 2 'm' bytes after each piece, moving later pieces to new offsets within
  // the blocks.
  for (int round = 0; round < 3; ++round) {
    for (const std::string& piece : kPieces) mixed += piece + std::string(static_cast<std::size_t>(round), 'm');
  }
  EXPECT_EQ(json_quote(mixed), plain_quote(mixed));
  EXPECT_EQ(json_quoted_size(mixed), plain_quote(mixed).size());
  EXPECT_EQ(json_quoted_size(""), 2u);
  // A default string_view may have a null data pointer; it must still give an empty quoted string.
  EXPECT_EQ(json_quote(std::string_view()), "\"\"");  // no data at all

  // Appending goes after what `out` holds.
  std::string out = "x";
  append_json_quoted(out, "a\"b");
  EXPECT_EQ(out, R"(x"a\"b")");
}

TEST(FormatFloat, ShortestTextWithAFraction) {
  struct Case {
    float in;
    const char* out;
  };
  // The f32 text switches to an exponent below 1e-6 and from 1e13; f64 switches below 0.00001 and
  // from 1e16, as the f64 checks below show.
  const Case kCases[] = {
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {0.78f + 0.16f, "0.93999994"},
      {0.75f, "0.75"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-2.5f, "-2.5"},
      {100.0f, "100.0"},
      {16777216.0f, "16777216.0"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : kCases) EXPECT_EQ(format_f32(c.in), c.out) << c.out;

  EXPECT_EQ(format_f64(0.1), "0.1");
  EXPECT_EQ(format_f64(1e15), "1000000000000000.0");
  EXPECT_EQ(format_f64(1e16), "1e16");
  EXPECT_EQ(format_f64(0.00001), "0.00001");
  EXPECT_EQ(format_f64(0.000001), "1e-6");
  // format_f64_plain never uses an exponent, so -1e39 is written with all 39 zeros.
  EXPECT_EQ(format_f64_plain(1e3), "1000.0");
  EXPECT_EQ(format_f64_plain(1e-7), "0.0000001");
  EXPECT_EQ(format_f64_plain(-1e39), "-1" + std::string(39, '0') + ".0");

  // The longest plain texts, at both ends of the range of doubles.
  for (const double v : {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min(),
                         -std::numeric_limits<double>::min() * 0.987654321}) {
    // Each extreme must read back exactly with from_chars and contain no 'e', however long its
    // text.
    const std::string text = format_f64_plain(v);
    double back = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_TRUE(res.ec == std::errc() && res.ptr == text.data() + text.size()) << text;
    EXPECT_EQ(back, v) << text;
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
  }

  // The append forms add to what `out` holds with no separator; infinity becomes null here too.
  std::string out = "[";
  append_f32(out, 0.5f);
  append_f64(out, std::numeric_limits<double>::infinity());
  EXPECT_EQ(out, "[0.5null");
}

TEST(FormatFloat, EveryTextReadsBackAsTheSameFloat) {
  // A stride through all bit patterns visits every exponent and many mantissas.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 40'009) {
    // The 64-bit counter lets the stride pass 0xFFFFFFFF and stop instead of wrapping; it covers
    // about 107,000 patterns, and non-finite values are skipped because they are written as null.
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (!std::isfinite(v)) continue;
    const std::string text = format_f32(v);
    float back = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_TRUE(res.ec == std::errc() && res.ptr == text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << text;
    // A '.' or 'e' in every text keeps it from reading as a JSON integer.
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
  }
}

// One document written through every kind of call.
void write_sample(JsonWriter& w) {
  // The u64 maximum and the int64 minimum are each 20 characters, the full room u64() and i64()
  // give to_chars; std::nullopt and "v" select the std::optional overload.
  w.begin_object()
      .key("n")
      .u64(18446744073709551615u)
      .key("i")
      .i64(std::numeric_limits<std::int64_t>::min())
      .key("list")
      .string_list({"x", "y"})
      .key("empty")
      .string_list({})
      .key("obj")
      .begin_object()
      .end_object()
      .key("nested")
      .begin_array()
      .begin_array()
      .f32(1.0f)
      .end_array()
      .begin_object()
      .key("k")
      .optional_string(std::nullopt)
      .key("s")
      .optional_string("v")
      .end_object()
      .end_array()
      .key("raw")
      .raw_value(R"({"a":[1,true]})")
      .key("nan")
      .f64(std::nan(""))
      .key("b")
      .boolean(false)
      .end_object();
}

TEST(JsonWriter, CompactFormHasNoWhiteSpace) {
  std::string out;
  JsonWriter w(out);
  write_sample(w);
  EXPECT_EQ(out, R"({"n":18446744073709551615,"i":-9223372036854775808,"list":["x","y"],"empty":[],"obj":{},)"
                 R"("nested":[[1.0],{"k":null,"s":"v"}],"raw":{"a":[1,true]},"nan":null,"b":false})");
}

TEST(JsonWriter, PrettyFormIndentsByTwoAndKeepsEmptyContainersOnTheirLine) {
  // The writer appends after "prefix " and indents only the lines after its first.
  std::string out = "prefix ";
  JsonWriter w(out, JsonWriter::Style::kPretty);
  write_sample(w);
  EXPECT_EQ(out, R"(prefix {
  "n": 18446744073709551615,
  "i": -9223372036854775808,
  "list": [
    "x",
    "y"
  ],
  "empty": [],
  "obj": {},
  "nested": [
    [
      1.0
    ],
    {
      "k": null,
      "s": "v"
    }
  ],
  "raw": {"a":[1,true]},
  "nan": null,
  "b": false
})");
}

TEST(JsonWriter, BaseIndentShiftsEveryLineAfterTheFirst) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::kPretty, 2);
  w.begin_object().key("a").string_list({"x"}).key("b").null().end_object();
  // With base_indent 2, a member at depth 1 gets 2*(2+1) = 6 spaces and the closing brace 2*2 = 4.
  EXPECT_EQ(out, "{\n      \"a\": [\n        \"x\"\n      ],\n      \"b\": null\n    }");

  std::string top;
  // A container that got no member closes on its own line, so an empty top-level array is "[]".
  JsonWriter(top, JsonWriter::Style::kPretty).begin_array().end_array();
  EXPECT_EQ(top, "[]");
}

// consteval constructors run at compile time, so these checks need no test run.
static_assert(JsonKey("sourcePath").quoted() == "\"sourcePath\":");
static_assert("id"_key.with_comma() == ",\"id\":");

// Keys fixed when the program is built write what the same keys given as
// text write, wherever they stand and in every style.
TEST(JsonWriter, FixedKeysWriteWhatTextKeysWrite) {
  const auto with_text_keys = [](JsonWriter& w) {
    // The sequence also puts a key at top level and two keys in a row, which the writer does not
    // check. This makes the fixed-key fallbacks that call separate() face the text-key path as
    // well.
    w.key("top").begin_object().key("a").u64(1).key("b").begin_array().begin_object().key("c").null();
    w.end_object().begin_object().end_object().end_array().key("d").begin_object().key("e").i64(-2);
    w.end_object().key("f").key("g").boolean(true).end_object();
  };
  const auto with_fixed_keys = [](JsonWriter& w) {
    w.key("top"_key).begin_object().key("a"_key).u64(1).key("b"_key).begin_array().begin_object().key("c"_key).null();
    w.end_object().begin_object().end_object().end_array().key("d"_key).begin_object().key("e"_key).i64(-2);
    w.end_object().key("f"_key).key("g"_key).boolean(true).end_object();
  };
  struct Case {
    JsonWriter::Style style;
    int base_indent;
  };
  for (const Case c : {Case{JsonWriter::Style::kCompact, 0}, Case{JsonWriter::Style::kPretty, 0},
                       Case{JsonWriter::Style::kPretty, 3}}) {
    // A non-empty starting string shows that both writers append rather than overwrite.
    std::string text_out = "<";
    std::string fixed_out = "<";
    JsonWriter text_writer(text_out, c.style, c.base_indent);
    JsonWriter fixed_writer(fixed_out, c.style, c.base_indent);
    with_text_keys(text_writer);
    with_fixed_keys(fixed_writer);
    EXPECT_EQ(fixed_out, text_out);
  }
  std::string out;
  // This checks exact compact text, not just agreement: the second key comes from with_comma() as
  // `,"b":`.
  JsonWriter(out).begin_object().key("a"_key).u64(1).key("b"_key).string("x").end_object();
  EXPECT_EQ(out, R"({"a":1,"b":"x"})");
}

TEST(JsonWriter, ScalarAtTopLevelAndInvalidUtf8InKeysAndValues) {
  std::string out;
  // At depth 0 separate() writes nothing, so a lone scalar is the whole output.
  JsonWriter(out).string("a\xFF");
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD\"");
  out.clear();
  // Keys go through the same quoting, so the cut-off "\xC3" in a key becomes U+FFFD as well.
  JsonWriter(out).begin_object().key("k\xC3").string("\n").end_object();
  EXPECT_EQ(out, "{\"k\xEF\xBF\xBD\":\"\\n\"}");
}

}  // namespace
}  // namespace ordanex
