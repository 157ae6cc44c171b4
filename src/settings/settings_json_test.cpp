/*
 * Tests the settings JSON reader and writers against exact texts: a golden pretty form of the
 * defaults, a compact form derived from it, round trips of a record with every field changed, and
 * tables of refused documents with their full error texts and columns. Helpers build the inputs
 * from kRequiredMembers and kFirst19Values: required_without drops one member, object_with puts a
 * chosen member first, and array_of gives the first n field values. The first test checks these
 * helpers, since the tables below depend on them producing valid records. A final test holds the
 * text reader and settings_from_argument_json to the same number errors.
 */
#include "settings/settings_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings_argument.hpp"

namespace ordanex {
namespace {

// The 18 required members holding their default values, compact, so an
// error's column is the byte offset in the line.
const std::string kRequiredMembers =
    R"("maxDepth":8,"includeHidden":false,"followSymlinks":false,"minFileSize":0,"useSubcategories":true,)"
    R"("dateGrouping":"none","conflictPolicy":"rename","operation":"move","outputMode":"inPlace",)"
    R"("organizedRootName":"Organized","readContent":true,"contentSampleBytes":16384,"detectDuplicates":false,)"
    R"("minFilesPerFolder":1,"skipExtensions":["lnk","url","tmp","crdownload"],)"
    R"("excludedDirs":["node_modules",".git",".svn","$RECYCLE.BIN","System Volume Information","target",)"
    R"j("__pycache__",".venv","venv",".cache","AppData","Windows","Program Files","Program Files (x86)"],)j"
    R"("preserveProjectFolders":true,"logLevel":"INFO")";

// The first 19 field values of the defaults, for the array form.
const std::string kFirst19Values =
    R"(8,false,false,0,true,"none","rename","move","inPlace",null,"Organized",true,16384,false,1,)"
    R"(["lnk","url","tmp","crdownload"],)"
    R"(["node_modules",".git",".svn","$RECYCLE.BIN","System Volume Information","target","__pycache__",".venv",)"
    R"j("venv",".cache","AppData","Windows","Program Files","Program Files (x86)"],true,"INFO")j";

// The required members with the member of `key` taken out (or not).
std::string required_without(std::string_view key) {
  // Works on a copy. When the key is not among the required members, all of them come back
  // unchanged, which object_with relies on for optional keys such as "theme".
  std::string members = kRequiredMembers;
  const std::string quoted = "\"" + std::string(key) + "\":";
  const auto at = members.find(quoted);
  if (at == std::string::npos) return members;
  auto end = at + quoted.size();
  // Bracket depth keeps a comma inside a list such as skipExtensions from ending the member early.
  // This is enough because the compact texts hold no brackets or commas inside strings.
  int depth = 0;
  for (; end < members.size(); ++end) {
    const char c = members[end];
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c == ',' && depth == 0) break;
  }
  // The member goes together with the comma after it. logLevel, the last member, has no comma
  // after it, so only the member is erased and the comma before it is popped next.
  members.erase(at, end - at + (end < members.size() ? 1 : 0));
  if (!members.empty() && members.back() == ',') members.pop_back();
  return members;
}

// An object whose first member is `first` ("\"maxDepth\":8.0"), followed by
// the required members other than the one `first` names.
std::string object_with(std::string_view first) {
  // key_end is the quote that closes the key, so "\"maxDepth\":8.0" yields maxDepth. That member
  // is then left out of the rest, so the document holds no duplicate key.
  const auto key_end = first.find('"', 1);
  return "{" + std::string(first) + "," + required_without(first.substr(1, key_end - 1)) + "}";
}

// The default values of fields 1..n as array elements: the first 19, then
// the defaults of the optional ones in order.
std::string array_of(std::size_t n) {
  // The defaults of fields 20 to 50 in field order, as the golden text lists them from "theme" to
  // "activePresetId"; 19 + 31 = 50.
  const std::vector<std::string> rest = {
      R"("light")", R"("partial")", R"("keepFirst")", R"(["~\\$.*",".*\\.part$","^\\.#.*"])",
      "[]",         "false",        "null",           "false",
      "false",      "0.75",         "false",          "null",
      "false",      "true",         "false",          R"("{original}.{ext}")",
      "false",      "365",          R"("Archive")",   "true",
      "false",      "null",         "null",           "false",
      "false",      "true",         "false",          "true",
      "true",       "true",         "null",
  };
  std::vector<std::string> values;
  {
    // Split the first 19 at top-level commas.
    std::string current;
    int depth = 0;
    // Split at top-level commas only, so each list default stays a single element.
    for (char c : kFirst19Values) {
      if (c == '[') ++depth;
      if (c == ']') --depth;
      if (c == ',' && depth == 0) {
        values.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    values.push_back(current);
  }
  values.insert(values.end(), rest.begin(), rest.end());
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) {
    out += (i == 0 ? "" : ",");
    // Requests beyond 50 get extra nulls, so array_of(51) is 50 valid values followed by one more
    // element.
    out += i < values.size() ? values[i] : "null";
  }
  return out + "]";
}

std::string read_outcome(std::string_view text) {
  auto settings = settings_from_json(text);
  return settings ? "ok" : settings.error().text();
}

// What the reader gives when only the required keys are present.
AppSettings absent_values() {
  // With no key present, these two fields take absent values that differ from their defaults: an
  // empty pattern list and 0 days. The tests expect every other member's absent value to equal its
  // default.
  AppSettings expected = default_settings();
  expected.skip_filename_patterns.clear();
  expected.archive_older_than_days = 0;
  return expected;
}

// Each unit of base_indent adds two spaces to every line after the first, so 2 puts members at six
// spaces.
std::string pretty(const AppSettings& settings, int base_indent = 0) {
  std::string out;
  serialize_settings(settings, JsonWriter::Style::kPretty, out, base_indent);
  return out;
}

std::string compact(const AppSettings& settings) {
  std::string out;
  serialize_settings(settings, JsonWriter::Style::kCompact, out);
  return out;
}

TEST(SettingsJson, HelpersBuildTheDocumentsTheTablesAssume) {
  auto from_array = settings_from_json(array_of(50));
  ASSERT_TRUE(from_array) << from_array.error().text();
  // The 50-element array must equal the defaults and the required-only object must read, or the
  // tables below would fail for the wrong reason.
  EXPECT_EQ(*from_array, default_settings());
  auto required_only = settings_from_json("{" + kRequiredMembers + "}");
  ASSERT_TRUE(required_only) << required_only.error().text();
}

TEST(SettingsJson, DefaultsInPrettyFormAreThisExactText) {
  const std::string golden = R"j({
  "maxDepth": 8,
  "includeHidden": false,
  "followSymlinks": false,
  "minFileSize": 0,
  "useSubcategories": true,
  "dateGrouping": "none",
  "conflictPolicy": "rename",
  "operation": "move",
  "outputMode": "inPlace",
  "customOutputDir": null,
  "organizedRootName": "Organized",
  "readContent": true,
  "contentSampleBytes": 16384,
  "detectDuplicates": false,
  "minFilesPerFolder": 1,
  "skipExtensions": [
    "lnk",
    "url",
    "tmp",
    "crdownload"
  ],
  "excludedDirs": [
    "node_modules",
    ".git",
    ".svn",
    "$RECYCLE.BIN",
    "System Volume Information",
    "target",
    "__pycache__",
    ".venv",
    "venv",
    ".cache",
    "AppData",
    "Windows",
    "Program Files",
    "Program Files (x86)"
  ],
  "preserveProjectFolders": true,
  "logLevel": "INFO",
  "theme": "light",
  "duplicateHashMode": "partial",
  "duplicatePolicy": "keepFirst",
  "skipFilenamePatterns": [
    "~\\$.*",
    ".*\\.part$",
    "^\\.#.*"
  ],
  "excludedDirPatterns": [],
  "watchEnabled": false,
  "watchFolder": null,
  "watchAutoAnalyze": false,
  "watchAutoExecute": false,
  "watchMinConfidence": 0.75,
  "minimizeToTray": false,
  "trayQuickFolder": null,
  "shellIntegrationEnabled": false,
  "useScanCache": true,
  "renameEnabled": false,
  "renameTemplate": "{original}.{ext}",
  "archiveEnabled": false,
  "archiveOlderThanDays": 365,
  "archiveFolderName": "Archive",
  "warnCloudFiles": true,
  "sensitiveEnabled": false,
  "sensitivePasswordHash": null,
  "sensitiveVaultDir": null,
  "encryptSensitiveFiles": false,
  "cleanupEmptyDirs": false,
  "verifyAfterExecute": true,
  "verifyFullHash": false,
  "learnFromCorrections": true,
  "useExifDates": true,
  "useMediaMetadata": true,
  "activePresetId": null
})j";
  // The same text is checked both ways: byte for byte as written, then read back to the defaults.
  EXPECT_EQ(pretty(default_settings()), golden);
  auto back = settings_from_json(golden);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, default_settings());
}

TEST(SettingsJson, CompactFormIsThePrettyFormWithoutItsWhiteSpace) {
  const std::string text = compact(default_settings());
  std::string stripped;
  bool in_string = false;
  const std::string p = pretty(default_settings());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    // Only quotes not preceded by a backslash toggle the in-text state. Spaces inside texts such
    // as "Program Files (x86)" are kept, and all others are dropped.
    if (c == '"' && (i == 0 || p[i - 1] != '\\')) in_string = !in_string;
    if (!in_string && (c == ' ' || c == '\n')) continue;
    stripped += c;
  }
  EXPECT_EQ(text, stripped);
  EXPECT_TRUE(text.starts_with(R"({"maxDepth":8,"includeHidden":false,)")) << text;
  EXPECT_TRUE(text.ends_with(R"(,"activePresetId":null})")) << text;
  EXPECT_NE(text.find(R"j("Program Files (x86)")j"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The command reply must be exactly the compact text.
  EXPECT_EQ(encode_settings_response(default_settings()).value(), text);
}

TEST(SettingsJson, PrettyRecordInsideALargerDocumentIsIndentedPerLevel) {
  const std::string text = pretty(default_settings(), 2);
  // With base_indent 2, member lines start at six spaces, list items at eight and the closing
  // brace at four.
  EXPECT_TRUE(text.starts_with("{\n      \"maxDepth\": 8,\n")) << text.substr(0, 40);
  EXPECT_NE(text.find("\n      \"skipExtensions\": [\n        \"lnk\",\n"), std::string::npos);
  EXPECT_NE(text.find("\n        \"crdownload\"\n      ],\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n      \"activePresetId\": null\n    }")) << text;
}

// A record whose every field differs from the defaults, with texts that
// need escaping and the optional texts as empty and non-empty strings.
AppSettings unusual_settings() {
  AppSettings s;
  // The largest u64 and u32 values check that neither width loses digits on a round trip.
  s.max_depth = 18446744073709551615ull;
  s.include_hidden = true;
  s.follow_symlinks = true;
  s.min_file_size = 1;
  s.use_subcategories = false;
  s.date_grouping = DateGrouping::kYearMonth;
  s.conflict_policy = ConflictPolicy::kOverwrite;
  s.operation = FileOperation::kCopy;
  s.output_mode = OutputMode::kCustom;
  // An empty optional text checks that "" stays apart from null in both directions.
  s.custom_output_dir = "";
  s.organized_root_name = "Sorted \"new\" \\ 📁 /x\t\x01";
  s.read_content = false;
  s.content_sample_bytes = 0;
  s.detect_duplicates = true;
  s.min_files_per_folder = 0;
  s.skip_extensions = {};
  s.excluded_dirs = {"a", ""};
  s.preserve_project_folders = false;
  s.log_level = "";
  s.theme = "forest";
  s.duplicate_hash_mode = DuplicateHashMode::kFull;
  s.duplicate_policy = DuplicatePolicy::kExcludeAll;
  s.skip_filename_patterns = {"\\d+"};
  s.excluded_dir_patterns = {"^tmp$"};
  s.watch_enabled = true;
  s.watch_folder = "/home/u/Downloads";
  s.watch_auto_analyze = true;
  s.watch_auto_execute = true;
  s.watch_min_confidence = 0.1f;
  s.minimize_to_tray = true;
  s.tray_quick_folder = "/tmp";
  s.shell_integration_enabled = true;
  s.use_scan_cache = false;
  s.rename_enabled = true;
  s.rename_template = "{date}_{original}";
  s.archive_enabled = true;
  s.archive_older_than_days = 4294967295u;
  s.archive_folder_name = "Old";
  s.warn_cloud_files = false;
  s.sensitive_enabled = true;
  s.sensitive_password_hash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";
  s.sensitive_vault_dir = "/vault";
  s.encrypt_sensitive_files = true;
  s.cleanup_empty_dirs = true;
  s.verify_after_execute = false;
  s.verify_full_hash = true;
  s.learn_from_corrections = false;
  s.use_exif_dates = false;
  s.use_media_metadata = false;
  s.active_preset_id = "3f2a";
  return s;
}

TEST(SettingsJson, EveryFieldRoundTripsInBothForms) {
  const AppSettings original = unusual_settings();
  // Guards against the round trip passing trivially if this record matched the defaults.
  ASSERT_NE(original, default_settings());
  for (const std::string& text : {pretty(original), compact(original)}) {
    auto back = settings_from_json(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, original) << text;
  }
  const std::string text = compact(original);
  EXPECT_NE(text.find(R"("customOutputDir":"")"), std::string::npos);
  EXPECT_NE(text.find(R"("watchMinConfidence":0.1,)"), std::string::npos);
  EXPECT_NE(text.find(R"("organizedRootName":"Sorted \"new\" \\ 📁 /x\t\u0001")"), std::string::npos);
  EXPECT_NE(text.find(R"("operation":"copy")"), std::string::npos);
}

TEST(SettingsJson, CloneIsIndependent) {
  AppSettings original = unusual_settings();
  AppSettings copy = clone_settings(original);
  EXPECT_EQ(copy, original);
  copy.excluded_dirs.push_back("more");
  // Changing the copy's list and optional text must leave the original's values unchanged.
  copy.watch_folder->append("/x");
  EXPECT_EQ(original.excluded_dirs.size(), 2u);
  EXPECT_EQ(*original.watch_folder, "/home/u/Downloads");
}

TEST(SettingsJson, AbsentKeysTakeTheirAbsentValues) {
  struct Case {
    const char* name;
    std::string text;
  };
  // "MaxDepth" differs in case from a known key, so it is skipped as unknown. The repeated "x"
  // shows that unknown keys are not checked for duplicates.
  const Case cases[] = {
      {"only the required keys", "{" + kRequiredMembers + "}"},
      {"array of 19 elements", array_of(19)},
      {"unknown keys anywhere, also twice",
       R"({"x":1,)" + kRequiredMembers + R"(,"MaxDepth":"a","x":{"y":[1,{"z":null}]},"":2})"},
      {"white space around the record", " \t\r\n{" + kRequiredMembers + "}\n\n  "},
      {"an unknown value nested to the 127th level",
       R"({"x":)" + std::string(126, '[') + std::string(126, ']') + "," + kRequiredMembers + "}"},
  };
  for (const Case& c : cases) {
    auto settings = settings_from_json(c.text);
    ASSERT_TRUE(settings) << c.name << ": " << settings.error().text();
    // Each document must give absent_values(), including the 19-element array whose fields 20 to
    // 50 are cut off.
    EXPECT_EQ(*settings, absent_values()) << c.name;
  }
}

TEST(SettingsJson, ReadsTheValueFormsOfEachType) {
  struct Case {
    const char* member;   // the member read
    std::string written;  // how the record then writes it
  };
  const Case cases[] = {
      {R"("operation":"copy")", R"("operation":"copy")"},
      {R"("operation":{"copy":null})", R"("operation":"copy")"},
      {R"("dateGrouping":{ "yearMonth" : null })", R"("dateGrouping":"yearMonth")"},
      {R"("duplicatePolicy":"keepLargest")", R"("duplicatePolicy":"keepLargest")"},
      {R"("watchMinConfidence":1)", R"("watchMinConfidence":1.0)"},
      {R"("watchMinConfidence":0.1)", R"("watchMinConfidence":0.1)"},
      {R"("watchMinConfidence":-2.5e-1)", R"("watchMinConfidence":-0.25)"},
      {R"("customOutputDir":null)", R"("customOutputDir":null)"},
      {R"("customOutputDir":"")", R"("customOutputDir":"")"},
      {R"("maxDepth":18446744073709551615)", R"("maxDepth":18446744073709551615)"},
      {R"("maxDepth":1000)", R"("maxDepth":1000)"},
      {R"("organizedRootName":" ")", R"("organizedRootName":" ")"},
      {R"("archiveOlderThanDays":4294967295)", R"("archiveOlderThanDays":4294967295)"},
      {R"("skipExtensions":[])", R"("skipExtensions":[])"},
      {R"("theme":"\u00e9\/")", R"("theme":"é/")"},
  };
  for (const Case& c : cases) {
    auto settings = settings_from_json(object_with(c.member));
    ASSERT_TRUE(settings) << c.member << ": " << settings.error().text();
    EXPECT_NE(compact(*settings).find(c.written), std::string::npos) << c.member << " -> " << compact(*settings);
  }
}

TEST(SettingsJson, RefusesBadDocumentsWithTheExactText) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::string all_but_log_level = "{" + required_without("logLevel") + "}";
  const std::string other_case = R"({"MaxDepth":8,)" + required_without("maxDepth") + "}";
  // The outer object is level 1, so 127 brackets reach level 128. The error points at the last
  // '[', in column 5 + 127 = 132, while the 126 brackets in the earlier test are accepted.
  const std::string deep = R"({"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // Columns count bytes from 1 on the line, with empty text at column 0. With n =
  // kRequiredMembers.size(), the x in "{...} x" is at n + 4 and the second brace of "{...}{}" at n
  // + 3. A missing required key is reported at the closing brace, whose column is the document's
  // length. A duplicate key is reported at the byte after its closing quote, column 25 here,
  // whether that byte is a colon or a brace. In the array cases, the error for 51 elements or a
  // trailing comma falls one past the 50-element text.
  const Case cases[] = {
      // Shape of the document.
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"byte order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"null", "null", "invalid type: null, expected struct AppSettings at line 1 column 4"},
      {"a number", " 8", "invalid type: integer `8`, expected struct AppSettings at line 1 column 2"},
      {"a string", "\"x\"", "invalid type: string \"x\", expected struct AppSettings at line 1 column 3"},
      {"trailing text", "{" + kRequiredMembers + "} x",
       "trailing characters at line 1 column " + std::to_string(kRequiredMembers.size() + 4)},
      {"two records", "{" + kRequiredMembers + "}{}",
       "trailing characters at line 1 column " + std::to_string(kRequiredMembers.size() + 3)},
      {"trailing comma", "{" + kRequiredMembers + ",}",
       "trailing comma at line 1 column " + std::to_string(kRequiredMembers.size() + 3)},
      {"cut off after a comma", "{\"maxDepth\":8,", "EOF while parsing a value at line 1 column 14"},
      {"cut off after a value", "{\"maxDepth\":8", "EOF while parsing an object at line 1 column 13"},
      {"nesting beyond 127 levels", deep, "recursion limit exceeded at line 1 column 132"},
      // Keys.
      {"empty object", "{}", "missing field `maxDepth` at line 1 column 2"},
      {"missing last required key", all_but_log_level,
       "missing field `logLevel` at line 1 column " + std::to_string(all_but_log_level.size())},
      {"key in another case", other_case,
       "missing field `maxDepth` at line 1 column " + std::to_string(other_case.size())},
      {"duplicate key, same value", "{\"maxDepth\":8,\"maxDepth\":8}",
       "duplicate field `maxDepth` at line 1 column 25"},
      {"duplicate key before its colon", "{\"maxDepth\":8,\"maxDepth\"}",
       "duplicate field `maxDepth` at line 1 column 25"},
      {"duplicate optional key", "{\"theme\":\"a\",\n\"theme\":1}", "duplicate field `theme` at line 2 column 8"},
      // Numbers.
      {"u64 with a fraction", object_with(R"("maxDepth":8.0)"),
       "invalid type: floating point `8.0`, expected u64 at line 1 column 15"},
      {"u64 with an exponent", object_with(R"("maxDepth":8e0)"),
       "invalid type: floating point `8.0`, expected u64 at line 1 column 15"},
      {"negative u64", object_with(R"("maxDepth":-1)"),
       "invalid value: integer `-1`, expected u64 at line 1 column 14"},
      {"u64 beyond 2^64-1", object_with(R"("maxDepth":18446744073709551616)"),
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 32"},
      {"u64 as a string", object_with(R"("maxDepth":"8")"),
       "invalid type: string \"8\", expected u64 at line 1 column 15"},
      {"u32 beyond 2^32-1", object_with(R"("archiveOlderThanDays":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 34"},
      {"f32 as a string", object_with(R"("watchMinConfidence":"high")"),
       "invalid type: string \"high\", expected f32 at line 1 column 28"},
      // Booleans and texts.
      {"boolean null", object_with(R"("includeHidden":null)"),
       "invalid type: null, expected a boolean at line 1 column 21"},
      {"boolean as 1", object_with(R"("watchEnabled":1)"),
       "invalid type: integer `1`, expected a boolean at line 1 column 17"},
      {"text null", object_with(R"("theme":null)"), "invalid type: null, expected a string at line 1 column 13"},
      {"optional text as a number", object_with(R"("watchFolder":5)"),
       "invalid type: integer `5`, expected a string at line 1 column 16"},
      {"list null", object_with(R"("excludedDirs":null)"),
       "invalid type: null, expected a sequence at line 1 column 20"},
      {"list with a number", object_with(R"("skipExtensions":["a",1])"),
       "invalid type: integer `1`, expected a string at line 1 column 24"},
      // Enumerations.
      {"unknown name of two", object_with(R"("operation":"Copy")"),
       "unknown variant `Copy`, expected `move` or `copy` at line 1 column 19"},
      {"unknown name of three", object_with(R"("dateGrouping":"month")"),
       "unknown variant `month`, expected one of `none`, `year`, `yearMonth` at line 1 column 23"},
      {"unknown name of four", object_with(R"("duplicatePolicy":"keepAll")"),
       "unknown variant `keepAll`, expected one of `keepFirst`, `keepNewest`, `keepLargest`, `excludeAll` at line "
       "1 column 28"},
      {"unknown key of the object form", object_with(R"("outputMode":{"elsewhere":null})"),
       "unknown variant `elsewhere`, expected `inPlace` or `custom` at line 1 column 27"},
      {"object form with a value", object_with(R"("operation":{"copy":1})"),
       "invalid type: integer `1`, expected unit at line 1 column 22"},
      {"object form, empty", object_with(R"("operation":{})"), "expected value at line 1 column 15"},
      {"object form, two members", object_with(R"("operation":{"copy":null,"move":null})"),
       "expected value at line 1 column 26"},
      {"enumeration null", object_with(R"("operation":null)"), "expected value at line 1 column 14"},
      {"enumeration as a number", object_with(R"("conflictPolicy":0)"), "expected value at line 1 column 19"},
      // Array form.
      {"empty array", "[]", "invalid length 0, expected struct AppSettings with 50 elements at line 1 column 2"},
      {"18 elements", array_of(18),
       "invalid length 18, expected struct AppSettings with 50 elements at line 1 column " +
           std::to_string(array_of(18).size())},
      {"51 elements", array_of(51), "trailing characters at line 1 column " + std::to_string(array_of(50).size() + 1)},
      {"50 elements and a comma", array_of(50).insert(array_of(50).size() - 1, ","),
       "trailing comma at line 1 column " + std::to_string(array_of(50).size() + 1)},
      {"an element of the wrong type", "[8,false,\"no\"]",
       "invalid type: string \"no\", expected a boolean at line 1 column 13"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_outcome(c.text), c.error) << c.name;
}

TEST(SettingsJson, ArrayFormTakesEveryLengthFrom19To50) {
  // Each length from 19 to 50 must read, with the fields after n taking their absent values.
  for (std::size_t n = 19; n <= 50; ++n) {
    auto settings = settings_from_json(array_of(n));
    ASSERT_TRUE(settings) << n << ": " << settings.error().text();
    // Fields cut off take their absent values: the patterns (element 23)
    // and the archive age (element 37) differ from the defaults.
    EXPECT_EQ(settings->skip_filename_patterns.size(), n >= 23 ? 3u : 0u) << n;
    EXPECT_EQ(settings->archive_older_than_days, n >= 37 ? 365u : 0u) << n;
  }
}

TEST(SettingsJson, ReadsARecordInsideALargerDocumentAndLeavesTheRest) {
  const std::string text = R"({"name":"p","settings":)" + compact(unusual_settings()) + R"(,"after":[1]})";
  JsonReader reader(text);
  ASSERT_TRUE(reader.begin_object());
  std::optional<AppSettings> settings;
  bool saw_after = false;
  while (true) {
    auto key = reader.next_key();
    ASSERT_TRUE(key) << key.error().text();
    // The loop ends at the outer object's closing brace, and the keys after "settings" are still
    // read; this shows read_settings left the reader just after the record.
    if (!*key) break;
    if (**key == "settings") {
      auto read = read_settings(reader);
      ASSERT_TRUE(read) << read.error().text();
      settings = std::move(*read);
    } else {
      if (**key == "after") saw_after = true;
      ASSERT_TRUE(reader.skip_value());
    }
  }
  EXPECT_TRUE(reader.finish());
  EXPECT_TRUE(saw_after);
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, unusual_settings());

  // The nested record's missing includeHidden is reported at its own closing brace, column 26. The
  // missing key is includeHidden rather than maxDepth because maxDepth is present.
  JsonReader bad(R"({"settings":{"maxDepth":1}})");
  ASSERT_TRUE(bad.begin_object());
  ASSERT_TRUE(bad.next_key());
  auto refused = read_settings(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "missing field `includeHidden` at line 1 column 26");
}

TEST(SettingsJson, OperationFieldAndNameLookup) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  serialize_operation_field(writer, FileOperation::kCopy);
  writer.end_object();
  EXPECT_EQ(out, R"({"operation":"copy"})");

  // Names are matched exactly; "Move" and "" give the reader's unknown-variant text without a
  // position.
  EXPECT_EQ(file_operation_from_name("move").value(), FileOperation::kMove);
  EXPECT_EQ(file_operation_from_name("copy").value(), FileOperation::kCopy);
  EXPECT_EQ(file_operation_from_name("Move").error().text(), "unknown variant `Move`, expected `move` or `copy`");
  EXPECT_EQ(file_operation_from_name("").error().text(), "unknown variant ``, expected `move` or `copy`");
}

}  // namespace
// The settings file and the settings a command receives are read by two
// readers; one number must give one text in both. A whole number beyond
// every 64-bit integer is "any other number" (invalid type); one that
// fits 64 bits but not the field is an invalid value.
TEST(SettingsJson, TheTextReaderAndTheValueReaderRefuseANumberAlike) {
  struct Case {
    const char* key;
    std::string number;
    std::string expected;
  };
  // 1099511627776 fits 64 bits but not 32, so it is an invalid value. 18446744073709551616 and
  // -9223372036854775809 fit no 64-bit integer and are reported as floating point.
  // -9223372036854775808, the smallest i64, is still an integer.
  const Case kCases[] = {
      {"maxDepth", "18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"maxDepth", "-9223372036854775809", "invalid type: floating point `-9223372036854776000.0`, expected u64"},
      {"maxDepth", "-1", "invalid value: integer `-1`, expected u64"},
      {"archiveOlderThanDays", "18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected u32"},
      {"archiveOlderThanDays", "1099511627776", "invalid value: integer `1099511627776`, expected u32"},
      {"archiveOlderThanDays", "-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.number);
    const std::string member = "\"" + std::string(c.key) + "\":" + c.number;
    auto from_text = settings_from_json(object_with(member));
    ASSERT_FALSE(from_text);
    // description() is the error without its position, so both readers can be held to one text.
    EXPECT_EQ(from_text.error().description(), c.expected);
    auto from_value = settings_from_argument_json(object_with(member));
    ASSERT_FALSE(from_value);
    EXPECT_EQ(from_value.error(), c.expected);
  }
}

}  // namespace ordanex
