/*
 * Table-driven tests for normalize_settings and validate_regex_patterns. Each normalization case
 * starts from default_settings() and applies its input change. The result is compared with a
 * second default record that had the expected change applied, so any field a case does not mention
 * must come through unchanged. The refusal table checks both the error kind and its exact reason,
 * and many cases set two bad fields at once to pin down which step is checked first.
 */
#include "settings/normalize_settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "settings/regex_validation.hpp"

namespace ordanex {
namespace {

using Change = std::function<void(AppSettings&)>;

// Turns a result into text for assertions: "ok" on success, the reason of an InvalidInput, and
// format_app_error's text for any other error, which therefore never equals an expected reason.
std::string reason_of(const Result<AppSettings>& result) {
  if (result) return "ok";
  const auto* invalid = result.error().get_if<errors::InvalidInput>();
  return invalid != nullptr ? invalid->reason : format_app_error(result.error());
}

TEST(NormalizeSettings, LeavesTheDefaultsAsTheyAre) {
  // The defaults must be a fixed point, so they already satisfy every rule normalize_settings
  // enforces.
  EXPECT_EQ(normalize_settings(default_settings()), default_settings());
}

// Each case changes the defaults on the way in and states what the stored
// record holds instead; every other field must come back unchanged.
TEST(NormalizeSettings, BringsFieldsIntoRangeAndShape) {
  // input and expected are each applied to a fresh copy of the defaults; an empty expected means
  // the field must end at its default.
  struct Case {
    const char* name;
    Change input;
    Change expected;
  };
  const Case kCases[] = {
      {"maxDepth 0 stays", [](AppSettings& s) { s.max_depth = 0; }, [](AppSettings& s) { s.max_depth = 0; }},
      {"maxDepth 64 stays", [](AppSettings& s) { s.max_depth = 64; }, [](AppSettings& s) { s.max_depth = 64; }},
      {"maxDepth 65 becomes 64", [](AppSettings& s) { s.max_depth = 65; }, [](AppSettings& s) { s.max_depth = 64; }},
      {"sample 1023 becomes 1024", [](AppSettings& s) { s.content_sample_bytes = 1023; },
       [](AppSettings& s) { s.content_sample_bytes = 1024; }},
      {"sample 1024 stays", [](AppSettings& s) { s.content_sample_bytes = 1024; },
       [](AppSettings& s) { s.content_sample_bytes = 1024; }},
      {"sample 1048576 stays", [](AppSettings& s) { s.content_sample_bytes = 1048576; },
       [](AppSettings& s) { s.content_sample_bytes = 1048576; }},
      {"sample 1048577 becomes 1048576", [](AppSettings& s) { s.content_sample_bytes = 1048577; },
       [](AppSettings& s) { s.content_sample_bytes = 1048576; }},
      {"files per folder 0 becomes 1", [](AppSettings& s) { s.min_files_per_folder = 0; },
       [](AppSettings& s) { s.min_files_per_folder = 1; }},
      {"files per folder 100 stays", [](AppSettings& s) { s.min_files_per_folder = 100; },
       [](AppSettings& s) { s.min_files_per_folder = 100; }},
      {"files per folder 101 becomes 100", [](AppSettings& s) { s.min_files_per_folder = 101; },
       [](AppSettings& s) { s.min_files_per_folder = 100; }},
      {"confidence 0.05 becomes 0.1", [](AppSettings& s) { s.watch_min_confidence = 0.05f; },
       [](AppSettings& s) { s.watch_min_confidence = 0.1f; }},
      {"confidence 0.1 stays", [](AppSettings& s) { s.watch_min_confidence = 0.1f; },
       [](AppSettings& s) { s.watch_min_confidence = 0.1f; }},
      {"confidence 1.0 stays", [](AppSettings& s) { s.watch_min_confidence = 1.0f; },
       [](AppSettings& s) { s.watch_min_confidence = 1.0f; }},
      {"confidence 1.5 becomes 1.0", [](AppSettings& s) { s.watch_min_confidence = 1.5f; },
       [](AppSettings& s) { s.watch_min_confidence = 1.0f; }},
      {"archive days 0 become 1", [](AppSettings& s) { s.archive_older_than_days = 0; },
       [](AppSettings& s) { s.archive_older_than_days = 1; }},
      {"archive days 36500 stay", [](AppSettings& s) { s.archive_older_than_days = 36500; },
       [](AppSettings& s) { s.archive_older_than_days = 36500; }},
      {"archive days 36501 become 36500", [](AppSettings& s) { s.archive_older_than_days = 36501; },
       [](AppSettings& s) { s.archive_older_than_days = 36500; }},
      {"the organized folder name is trimmed (no-break and ideographic spaces too)",
       [](AppSettings& s) { s.organized_root_name = "\u00a0 Organized\t\u3000"; },
       [](AppSettings& s) { s.organized_root_name = "Organized"; }},
      {"extensions: trimmed, dots removed, lower-cased, empty ones dropped, repeats kept",
       [](AppSettings& s) { s.skip_extensions = {" .PART ", "..lnk", "...", "", "  ", "tmp", "tmp", ". tmp"}; },
       [](AppSettings& s) {
         // Trace: " .PART " gives "part" and "..lnk" gives "lnk". "...", "" and "  " give nothing
         // and are dropped, both "tmp" stay, and ". tmp" keeps the blank left behind after its
         // dot: " tmp".
         s.skip_extensions = {"part", "lnk", "tmp", "tmp", " tmp"};
       }},
      {"extensions: full lower case with a final sigma",
       [](AppSettings& s) {
         s.skip_extensions = {"\u03a3\u0391\u03a3", "\u1E9E"};
       },
       [](AppSettings& s) {
         s.skip_extensions = {"\u03c3\u03b1\u03c2", "\u00df"};
       }},
      {"excluded folders: trimmed, blanks dropped, case kept",
       [](AppSettings& s) {
         // Only trimming and dropping blanks happen here: "Build" keeps its case and its repeat.
         s.excluded_dirs = {" node_modules ", "", " \t", "Build", "Build"};
       },
       [](AppSettings& s) {
         s.excluded_dirs = {"node_modules", "Build", "Build"};
       }},
      {"a custom destination is kept untrimmed",
       [](AppSettings& s) {
         // The destination passes because it is absolute once trimmed, yet the stored value keeps
         // its blanks.
         s.output_mode = OutputMode::kCustom;
         s.custom_output_dir = " /out ";
       },
       [](AppSettings& s) {
         s.output_mode = OutputMode::kCustom;
         s.custom_output_dir = " /out ";
       }},
      {"in place, a blank destination is left alone", [](AppSettings& s) { s.custom_output_dir = "  "; },
       [](AppSettings& s) { s.custom_output_dir = "  "; }},
      {"in place, a relative destination is neither looked at nor changed",
       [](AppSettings& s) { s.custom_output_dir = "out"; }, [](AppSettings& s) { s.custom_output_dir = "out"; }},
      {"absolute folders are kept as sent, blanks around them included",
       [](AppSettings& s) {
         // Watch and tray folders are checked trimmed and stored untrimmed; the vault value has no
         // blanks because it is checked as stored.
         s.watch_folder = " /home/u/Inbox\t";
         s.tray_quick_folder = "/home/u/Downloads ";
         s.sensitive_vault_dir = "/home/u/Vault";
       },
       [](AppSettings& s) {
         s.watch_folder = " /home/u/Inbox\t";
         s.tray_quick_folder = "/home/u/Downloads ";
         s.sensitive_vault_dir = "/home/u/Vault";
       }},
      {"blank folders keep meaning none",
       [](AppSettings& s) {
         // Both blank values pass check_folder_setting and are kept as sent.
         s.tray_quick_folder = "";
         s.sensitive_vault_dir = " ";
       },
       [](AppSettings& s) {
         s.tray_quick_folder = "";
         s.sensitive_vault_dir = " ";
       }},
      {"an empty pattern is valid", [](AppSettings& s) { s.excluded_dir_patterns = {""}; },
       [](AppSettings& s) { s.excluded_dir_patterns = {""}; }},
      {"theme Dark becomes light", [](AppSettings& s) { s.theme = "Dark"; }, [](AppSettings&) {}},
      {"theme with a blank becomes light", [](AppSettings& s) { s.theme = " dark"; }, [](AppSettings&) {}},
      {"theme unknown becomes light", [](AppSettings& s) { s.theme = "solarized"; }, [](AppSettings&) {}},
      {"theme midnight stays", [](AppSettings& s) { s.theme = "midnight"; },
       [](AppSettings& s) { s.theme = "midnight"; }},
      {"texts nobody checks are kept as sent",
       [](AppSettings& s) {
         // A blank watch folder passes the folder check unchanged; normalize_settings does not
         // touch the other fields here at all.
         s.log_level = " loud ";
         s.rename_template = "";
         s.watch_folder = " ";
         s.active_preset_id = "";
       },
       [](AppSettings& s) {
         s.log_level = " loud ";
         s.rename_template = "";
         s.watch_folder = " ";
         s.active_preset_id = "";
       }},
  };
  // ASSERT_TRUE ends the test at the first case that is refused, printing its name and reason.
  for (const Case& c : kCases) {
    AppSettings input = default_settings();
    c.input(input);
    AppSettings expected = default_settings();
    c.expected(expected);
    auto normalized = normalize_settings(input);
    ASSERT_TRUE(normalized) << c.name << ": " << reason_of(normalized);
    // The whole record is compared, so a change to any field other than the expected ones fails
    // the case.
    EXPECT_EQ(*normalized, expected) << c.name;
  }
}

TEST(NormalizeSettings, RefusesWithTheReasonOfTheEarliestFailingStep) {
  struct Case {
    const char* name;
    Change input;
    const char* reason;
  };
  const Case kCases[] = {
      {"blank organized folder name", [](AppSettings& s) { s.organized_root_name = " \u2003 "; },
       "The organized folder name cannot be empty"},
      {"custom mode without destination", [](AppSettings& s) { s.output_mode = OutputMode::kCustom; },
       "Select a destination folder or switch to in-place organization"},
      {"custom mode with a blank destination",
       [](AppSettings& s) {
         s.output_mode = OutputMode::kCustom;
         // A destination that trims to nothing gets the same reason as a missing one.
         s.custom_output_dir = " \t";
       },
       "Select a destination folder or switch to in-place organization"},
      {"several bad patterns, file-name ones first, each list in order",
       [](AppSettings& s) {
         // The expected reason lists "(" and "a{2,1}" from the file-name list in order, skips the
         // valid "ok.*", then gives "[" from the folder list, all joined by "; ".
         s.excluded_dir_patterns = {"["};
         s.skip_filename_patterns = {"(", "ok.*", "a{2,1}"};
       },
       "Invalid regex \"(\": missing ): (; Invalid regex \"a{2,1}\": invalid repetition size: {2,1}; "
       "Invalid regex \"[\": missing ]: ["},
      {"the folder name before the patterns",
       [](AppSettings& s) {
         // A blank name refuses before the bad pattern is looked at.
         s.organized_root_name = "";
         s.skip_filename_patterns = {"("};
       },
       "The organized folder name cannot be empty"},
      {"the destination before the patterns",
       [](AppSettings& s) {
         // Custom mode with no destination refuses before the bad folder pattern is looked at.
         s.output_mode = OutputMode::kCustom;
         s.excluded_dir_patterns = {"("};
       },
       "Select a destination folder or switch to in-place organization"},
      {"a relative destination, below the working folder",
       [](AppSettings& s) {
         s.output_mode = OutputMode::kCustom;
         s.custom_output_dir = "out";
       },
       "The destination folder must be an absolute path: out"},
      {"a destination above the working folder, shown trimmed",
       [](AppSettings& s) {
         s.output_mode = OutputMode::kCustom;
         // The message quotes the trimmed value, "..", not the text as sent.
         s.custom_output_dir = " .. ";
       },
       "The destination folder must be an absolute path: .."},
      {"a home folder shorthand is no absolute path",
       [](AppSettings& s) {
         s.output_mode = OutputMode::kCustom;
         // There is no leading slash, so the home shorthand is relative.
         s.custom_output_dir = "~/Sorted";
       },
       "The destination folder must be an absolute path: ~/Sorted"},
      {"a relative watch folder", [](AppSettings& s) { s.watch_folder = " Inbox "; },
       "The watch folder must be an absolute path: Inbox"},
      {"a relative tray folder", [](AppSettings& s) { s.tray_quick_folder = "."; },
       "The tray quick organize folder must be an absolute path: ."},
      {"a relative vault folder", [](AppSettings& s) { s.sensitive_vault_dir = "Vault"; },
       "The sensitive vault folder must be an absolute path: Vault"},
      {"the vault folder is used as stored, so a blank before it makes it relative",
       [](AppSettings& s) { s.sensitive_vault_dir = " /home/u/Vault"; },
       "The sensitive vault folder must be an absolute path:  /home/u/Vault"},
      {"the folder name before a relative destination",
       [](AppSettings& s) {
         // The name check comes first even though the destination would also be refused.
         s.organized_root_name = " ";
         s.output_mode = OutputMode::kCustom;
         s.custom_output_dir = "out";
       },
       "The organized folder name cannot be empty"},
      {"the destination before the other folders, they in record order, all before the patterns",
       [](AppSettings& s) {
         // Every folder and a pattern are bad; only the destination, checked first, is reported.
         s.output_mode = OutputMode::kCustom;
         s.custom_output_dir = "out";
         s.watch_folder = "w";
         s.tray_quick_folder = "t";
         s.sensitive_vault_dir = "v";
         s.skip_filename_patterns = {"("};
       },
       "The destination folder must be an absolute path: out"},
      {"the watch folder before the tray folder",
       [](AppSettings& s) {
         s.watch_folder = "w";
         s.tray_quick_folder = "t";
         s.sensitive_vault_dir = "v";
       },
       "The watch folder must be an absolute path: w"},
      {"the tray folder before the vault folder",
       [](AppSettings& s) {
         s.tray_quick_folder = "t";
         s.sensitive_vault_dir = "v";
       },
       "The tray quick organize folder must be an absolute path: t"},
      {"a relative folder before the patterns",
       [](AppSettings& s) {
         // A relative vault folder refuses before the patterns are validated.
         s.sensitive_vault_dir = "v";
         s.excluded_dir_patterns = {"("};
       },
       "The sensitive vault folder must be an absolute path: v"},
  };
  for (const Case& c : kCases) {
    AppSettings input = default_settings();
    c.input(input);
    auto normalized = normalize_settings(input);
    ASSERT_FALSE(normalized) << c.name;
    // The kind is asserted on its own as well as through the reason text.
    EXPECT_TRUE(normalized.error().is<errors::InvalidInput>()) << c.name;
    EXPECT_EQ(reason_of(normalized), c.reason) << c.name;
  }
}

TEST(ValidateRegexPatterns, ChecksPatternsExactlyAsWritten) {
  // An empty list gives no messages.
  EXPECT_TRUE(validate_regex_patterns({}).empty());
  // These compile as written, including the empty pattern and one with a leading blank, which is
  // not trimmed away.
  EXPECT_TRUE(validate_regex_patterns({"", "~\\$.*", ".*\\.part$", "^\\.#.*", " ( ?x)"}).empty());
  // Lookarounds are outside the linear-time engine the scanner runs.
  EXPECT_EQ(validate_regex_patterns({"a(?=b)", "ok"}),
            (std::vector<std::string>{"Invalid regex \"a(?=b)\": invalid perl operator: (?="}));
}

}  // namespace
}  // namespace ordanex
