/*
 * Checks the presets.json store end to end: the exact pretty and compact JSON its serializers
 * give, how strictly presets_store_from_json reads, and how load_presets, save_presets,
 * update_presets and ensure_builtin_presets treat the file in a temporary folder. Loads are
 * expected to turn any unusable file into an empty store without logging, while saves set an
 * unreadable file aside under a free name before writing. FaultyFileSystem injects rename
 * failures, log::ScopedCapture collects the events a call logs, and TestChildren runs separate
 * processes against one folder to show that update_presets loses no change made under the store
 * lock.
 */
#include "storage/presets_store.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "fs/faulty_file_system.hpp"
#include "fs/test_children.hpp"
#include "settings/settings_json.hpp"
#include "storage/builtin_presets.hpp"
#include "storage/presets_json.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;
using testing::TempDir;

// A fixed clock makes the createdAt stamps of the built-in presets known in advance, so they can
// be compared with rfc3339_local_now of the same clock.
const FixedClock kClock{std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{14}};

// A preset whose text and settings differ from the defaults: copy mode, no skipped extensions, a
// quoted name needing escapes and an empty description, so the serializers must handle each of
// these.
SettingsPreset sample_preset() {
  AppSettings settings = default_settings();
  settings.operation = FileOperation::kCopy;
  settings.skip_extensions.clear();
  settings.sensitive_password_hash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";
  settings.active_preset_id = "0f6b1c1e-0000-4000-8000-000000000001";
  return SettingsPreset{"0f6b1c1e-0000-4000-8000-000000000001", "Mine \"quoted\"", "", settings,
                        "2024-03-05T14:00:00+01:00"};
}

// The empty store is written with an empty presets array and an explicit null active id, not an
// absent key.
TEST(PresetsJson, PrettyStoreIsThisExactText) {
  EXPECT_EQ(serialize_presets_store(PresetStore{}, JsonWriter::Style::kPretty),
            "{\n  \"presets\": [],\n  \"activePresetId\": null\n}");

  const SettingsPreset preset = sample_preset();
  std::string settings_text;
  // The settings block is serialized on its own at indent level 3 so that it can be spliced into
  // the expected text exactly where the store writer places it.
  serialize_settings(preset.settings, JsonWriter::Style::kPretty, settings_text, 3);
  const std::string expected =
      "{\n"
      "  \"presets\": [\n"
      "    {\n"
      "      \"id\": \"0f6b1c1e-0000-4000-8000-000000000001\",\n"
      "      \"name\": \"Mine \\\"quoted\\\"\",\n"
      "      \"description\": \"\",\n"
      "      \"settings\": " +
      settings_text +
      ",\n"
      "      \"createdAt\": \"2024-03-05T14:00:00+01:00\"\n"
      "    }\n"
      "  ],\n"
      "  \"activePresetId\": \"0f6b1c1e-0000-4000-8000-000000000001\"\n"
      "}";
  const std::string written = serialize_presets_store(PresetStore{{preset}, preset.id}, JsonWriter::Style::kPretty);
  EXPECT_EQ(written, expected);
  // The nested record sits two levels deeper than a settings file's.
  EXPECT_NE(written.find("\n        \"skipExtensions\": [],\n"), std::string::npos);
  EXPECT_NE(written.find("\n        \"maxDepth\": 8,\n"), std::string::npos);
  EXPECT_NE(written.find("\n      },\n      \"createdAt\""), std::string::npos);
}

TEST(PresetsJson, CompactRepliesHoldNoWhiteSpaceOutsideTexts) {
  const SettingsPreset preset = sample_preset();
  const std::string one = encode_preset_response(preset);
  // The first 56 characters cover the id and the start of the name (7 + 36 + 2 + 8 + 3), with no
  // space after any colon or comma.
  EXPECT_EQ(one.substr(0, 56), R"({"id":"0f6b1c1e-0000-4000-8000-000000000001","name":"Min)");
  EXPECT_EQ(one.find('\n'), std::string::npos);
  // An empty list encodes as a bare pair of brackets, and a list joins the single-preset encodings
  // with commas and nothing else.
  EXPECT_EQ(encode_preset_list_response({}), "[]");
  EXPECT_EQ(encode_preset_list_response({preset, preset}), "[" + one + "," + one + "]");
}

TEST(PresetsJson, ReadsTheStoreStrictly) {
  const std::string p = encode_preset_response(sample_preset());
  std::string settings;
  serialize_settings(default_settings(), JsonWriter::Style::kCompact, settings);
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Besides the object form, the reader takes a store written as a two-element array (presets,
  // active id) and a preset as a five-element array in field order; a repeated known key is
  // refused while unknown keys, even repeated, are skipped. Wrong array lengths, missing fields,
  // trailing text and an empty input each fail with the message prefix shown.
  const Case kCases[] = {
      {"white space around the document", " \t\r\n{\"presets\":[]}\n ", "ok"},
      {"active id absent", "{\"presets\":[" + p + "]}", "ok"},
      {"active id null", "{\"presets\":[],\"activePresetId\":null}", "ok"},
      {"unknown keys ignored", "{\"v\":2,\"presets\":[],\"v\":3}", "ok"},
      {"store as an array of two", "[[" + p + "],\"x\"]", "ok"},
      {"preset as an array of five", "{\"presets\":[[\"i\",\"n\",\"d\"," + settings + ",\"t\"]]}", "ok"},
      {"presets missing", "{\"activePresetId\":null}", "missing field `presets` at line 1 column 23"},
      {"a key twice", "{\"presets\":[],\"presets\":[]}", "duplicate field `presets` at line 1 column 24"},
      {"store array of one", "[[]]",
       "invalid length 1, expected struct PresetStore with 2 elements at line 1 column 4"},
      {"store array of three", "[[],null,1]", "trailing characters at line 1 column 10"},
      {"preset without createdAt",
       "{\"presets\":[{\"id\":\"i\",\"name\":\"n\",\"description\":\"d\",\"settings\":" + settings + "}]}",
       "missing field `createdAt`"},
      {"preset array of four", "{\"presets\":[[\"i\",\"n\",\"d\"," + settings + "]]}",
       "invalid length 4, expected struct SettingsPreset with 5 elements"},
      {"settings refused by their reader",
       "{\"presets\":[{\"id\":\"i\",\"name\":\"n\",\"description\":\"d\","
       "\"settings\":{},\"createdAt\":\"t\"}]}",
       "missing field `maxDepth`"},
      {"anything after the document", "{\"presets\":[]} {}", "trailing characters at line 1 column 16"},
      {"an empty file", "", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : kCases) {
    auto read = presets_store_from_json(c.text);
    const std::string outcome = read ? "ok" : read.error().text();
    // Positions inside a long preset are not worth stating.
    EXPECT_EQ(outcome.substr(0, c.expected.size()), c.expected) << c.name;
  }
}

TEST(PresetsStore, RoundTripsThroughTheFile) {
  TempDir dir;
  SettingsPreset second = sample_preset();
  second.id = "other";
  second.settings = default_settings();
  const PresetStore store{{sample_preset(), second}, "other"};
  // Saving creates presets.json and a presets.json.lock beside it, and the lock file is still
  // there after the save.
  ASSERT_TRUE(save_presets(dir.path(), store));
  // Loading gives back an equal store, and the file text is exactly the pretty serialization.
  EXPECT_EQ(load_presets(dir.path()), store);
  EXPECT_EQ(dir.read("presets.json"), serialize_presets_store(store, JsonWriter::Style::kPretty));
  EXPECT_EQ(listing(dir.path()), "presets.json,presets.json.lock");
}

TEST(PresetsStore, ReadsAnythingItCannotUseAsAnEmptyStore) {
  // Each content is unusable in a different way: empty, an object lacking presets, trailing text,
  // extra bytes in front of a valid store, and bytes that are not UTF-8; each must read as empty
  // with no event captured.
  const char* const kContents[] = {"", "{}", "{\"presets\":[]} x", "\xef\xbb\xbf{\"presets\":[]}", "\xff\xfe"};
  for (const char* content : kContents) {
    TempDir dir;
    dir.write("presets.json", content);
    log::ScopedCapture capture;
    EXPECT_EQ(load_presets(dir.path()), PresetStore{}) << content;
    EXPECT_TRUE(capture.events().empty());
  }
  TempDir missing;
  // A folder that does not exist also reads as an empty store.
  EXPECT_EQ(load_presets(missing.path() / "nowhere"), PresetStore{});
}

TEST(BuiltinPresets, AreTheThreeWithTheirValues) {
  // Ids are random, so the expected list borrows them from the result and compares everything
  // else, including settings that differ from the defaults only in the fields set below.
  const auto presets = builtin_presets(kClock);
  ASSERT_EQ(presets.size(), 3u);

  AppSettings downloads = default_settings();
  downloads.date_grouping = DateGrouping::kYearMonth;
  downloads.detect_duplicates = true;
  AppSettings photos = default_settings();
  photos.organized_root_name = "Photos";
  photos.date_grouping = DateGrouping::kYearMonth;
  photos.operation = FileOperation::kCopy;
  AppSettings work = default_settings();
  work.organized_root_name = "Work";

  const std::string now = rfc3339_local_now(kClock);
  const std::vector<SettingsPreset> expected = {
      {presets[0].id, "Downloads cleanup", "Move mode, year/month grouping, duplicate detection", downloads, now},
      {presets[1].id, "Photo library", "EXIF-based grouping, copy mode, subcategories", photos, now},
      {presets[2].id, "Work documents", "Content analysis, invoices/resumes subcategories", work, now},
  };
  EXPECT_EQ(presets, expected);
  std::set<std::string> ids;
  for (const SettingsPreset& preset : presets) {
    // Each id has the 36-character UUID form with the version digit 4 at index 14; the set then
    // shows the three ids are distinct.
    EXPECT_EQ(preset.id.size(), 36u);
    EXPECT_EQ(preset.id[14], '4');
    ids.insert(preset.id);
  }
  EXPECT_EQ(ids.size(), 3u);
}

TEST(EnsureBuiltinPresets, SeedsAStoreWithoutPresetsOnly) {
  TempDir dir;
  // On an empty folder the first call seeds the three presets and sets no active id.
  ASSERT_TRUE(ensure_builtin_presets(dir.path(), real_file_system(), kClock));
  const PresetStore first = load_presets(dir.path());
  ASSERT_EQ(first.presets.size(), 3u);
  EXPECT_EQ(first.presets[0].name, "Downloads cleanup");
  EXPECT_EQ(first.presets[2].name, "Work documents");
  EXPECT_EQ(first.active_preset_id, std::nullopt);

  // A store holding presets is left exactly as it is.
  const std::string before = dir.read("presets.json");
  // A second call finds presets and writes nothing, so the file text is unchanged byte for byte.
  ASSERT_TRUE(ensure_builtin_presets(dir.path()));
  EXPECT_EQ(dir.read("presets.json"), before);

  // An emptied store is seeded again, with new ids and its active id kept.
  ASSERT_TRUE(save_presets(dir.path(), PresetStore{{}, "gone"}));
  ASSERT_TRUE(ensure_builtin_presets(dir.path()));
  const PresetStore second = load_presets(dir.path());
  ASSERT_EQ(second.presets.size(), 3u);
  EXPECT_NE(second.presets[0].id, first.presets[0].id);
  EXPECT_EQ(second.active_preset_id, "gone");
}

TEST(SavePresets, SetsAnUnreadableFileAsideBeforeWritingOverIt) {
  struct Case {
    const char* name;
    std::string content;
  };
  // Three kinds of unusable file: truncated JSON, a string holding a byte that is not UTF-8, and
  // valid JSON that is not a store.
  const Case kCases[] = {
      {"not JSON", "{\"presets\":[{\"id\":"},
      {"not UTF-8", "{\"presets\":[],\"activePresetId\":\"\xff\"}"},
      {"not a store", "[1,2,3]"},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    // presets.invalid.json is taken up front, so the set-aside must pick the first free numbered
    // name, presets.invalid.1.json.
    dir.write("presets.invalid.json", "an older one");
    dir.write("presets.json", c.content);
    log::ScopedCapture capture;
    ASSERT_TRUE(ensure_builtin_presets(dir.path())) << c.name;
    // The older one set aside is kept: every unreadable version stays.
    EXPECT_EQ(dir.read("presets.invalid.json"), "an older one") << c.name;
    EXPECT_EQ(dir.read("presets.invalid.1.json"), c.content) << c.name;
    EXPECT_EQ(load_presets(dir.path()).presets.size(), 3u) << c.name;
    // Exactly one WARN is logged per case, its path naming where the file went and its error text
    // not empty.
    const auto warnings = capture.with_message("invalid presets file set aside");
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_EQ(warnings[0].level, log::Level::kWarn);
    EXPECT_EQ(warnings[0].field_value("path"), (dir.path() / "presets.invalid.1.json").string());
    EXPECT_FALSE(warnings[0].field_value("error").empty());
  }
}

TEST(SavePresets, WritesNothingWhenTheUnreadableFileCannotBeSetAside) {
  TempDir dir;
  dir.write("presets.json", "corrupt");
  FaultyFileSystem fs;
  // Only the rename onto presets.invalid.json fails, with EIO, so the unreadable file cannot be
  // set aside.
  fs.fail_matching(
      FsOp::kRename, [](const std::filesystem::path& p) { return p.filename() == "presets.invalid.json"; }, EIO);
  auto saved = save_presets(dir.path(), PresetStore{builtin_presets(), std::nullopt}, fs);
  ASSERT_FALSE(saved);
  // The error names presets.json, the file that could not be moved, and that file keeps its text
  // with only the lock file added.
  EXPECT_EQ(fs_testing::path_of(saved.error()), dir.path() / "presets.json");
  EXPECT_EQ(dir.read("presets.json"), "corrupt");
  EXPECT_EQ(listing(dir.path()), "presets.json,presets.json.lock");
}

TEST(SavePresets, LogsNothingOverAMissingOrValidFile) {
  TempDir dir;
  log::ScopedCapture capture;
  // Saving into a folder that does not exist yet creates it; neither this save nor the one over
  // the valid file logs anything.
  ASSERT_TRUE(save_presets(dir.path() / "new", PresetStore{}));
  ASSERT_TRUE(save_presets(dir.path() / "new", PresetStore{{sample_preset()}, std::nullopt}));
  EXPECT_TRUE(capture.events().empty());
  EXPECT_EQ(listing(dir.path() / "new"), "presets.json,presets.json.lock");
}

// Two processes (one per launch) changing the presets at once: every
// preset each one adds is in the store afterwards.
TEST(UpdatePresets, ChangesFromSeveralProcessesAreNeverLost) {
  TempDir dir;
  // Three processes adding fifteen presets each must leave 3 × 15 = 45 presets, with ids such as
  // "2-14"; a lost read-change-write would leave fewer.
  constexpr int kProcesses = 3, kEach = 15;
  fs_testing::TestChildren children(kProcesses, [&](int process) {
    for (int i = 0; i < kEach; ++i) {
      auto updated = update_presets(dir.path(), [&](PresetStore& store) -> Status {
        SettingsPreset preset = sample_preset();
        preset.id = std::to_string(process) + "-" + std::to_string(i);
        store.presets.push_back(std::move(preset));
        return {};
      });
      // A child exits with 1 on any failed update, so wait must report 0 for every child.
      if (!updated) return 1;
    }
    return 0;
  });
  EXPECT_EQ(children.wait(), std::vector<int>(kProcesses, 0));
  EXPECT_EQ(load_presets(dir.path()).presets.size(), std::size_t{kProcesses * kEach});
}

TEST(UpdatePresets, ARefusedChangeWritesNothing) {
  TempDir dir;
  const PresetStore before{{sample_preset()}, std::nullopt};
  ASSERT_TRUE(save_presets(dir.path(), before));
  // The change empties the list before failing, so an unchanged file shows its edit was discarded,
  // and the error passed back is the change's own.
  auto updated = update_presets(dir.path(), [](PresetStore& store) -> Status {
    store.presets.clear();
    return fail(invalid_input("Preset not found: x"));
  });
  ASSERT_FALSE(updated);
  EXPECT_EQ(format_app_error(updated.error()), format_app_error(invalid_input("Preset not found: x")));
  EXPECT_EQ(load_presets(dir.path()), before);
}

// A presets.json far too large to be one (sparse, 100 GB) reads as an
// empty store at once and is set aside, not read, before the next save.
TEST(SavePresets, AHugeFileIsUnreadableAndSetAside) {
  TempDir dir;
  const auto path = dir.write("presets.json", "");
  // resize_file makes a sparse file of 100 GiB, far above kMaxPresetsFileBytes, so load_presets
  // treats it as unreadable without reading its contents.
  std::filesystem::resize_file(path, 100ull << 30);
  EXPECT_EQ(load_presets(dir.path()), PresetStore{});
  ASSERT_TRUE(ensure_builtin_presets(dir.path()));
  EXPECT_EQ(load_presets(dir.path()).presets.size(), 3u);
  // The set-aside moves the file whole, so presets.invalid.json keeps the full size.
  EXPECT_EQ(std::filesystem::file_size(dir / "presets.invalid.json"), 100ull << 30);
}

}  // namespace
}  // namespace ordanex
