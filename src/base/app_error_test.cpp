/*
 * Checks, variant by variant, the code, English message, hint, details and command JSON that
 * AppError produces. It then covers the errno mapping, chained inner errors, the helper
 * constructors and the debug text. The rows of variant_cases() follow the variant order, so each
 * row's position is also the index the error must hold. The expected JSON is rebuilt from the
 * row's fields with keys in ascending order.
 */
#include "base/app_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace ordanex {
namespace {

// One expected outcome for a variant; a null hint or details means the accessor returns nothing
// and the JSON carries the literal null.
struct Case {
  AppError error;
  const char* code;
  const char* message;
  const char* hint;     // nullptr: none
  const char* details;  // nullptr: none
};

// Rows must stay in the order of AppError::Variant, because the test compares each row's position
// with value().index(); a new variant needs its row at the same place.
std::vector<Case> variant_cases() {
  using namespace errors;
  return {
      {PathNotFound{"/a/b"}, "PATH_NOT_FOUND", "Path not found: /a/b",
       "Check that the folder exists and has not been moved or disconnected.", nullptr},
      {NotADirectory{"/a/f.txt"}, "NOT_A_DIRECTORY", "Path is not a directory: /a/f.txt",
       "Select a folder instead of a single file.", nullptr},
      {PermissionDenied{"/root"}, "PERMISSION_DENIED", "Permission denied: /root",
       "Close any programs using the file, or run the app with administrator privileges.", nullptr},
      {Io{"/d/x", SourceError::from_errno(EEXIST)}, "IO_ERROR", "File error at /d/x: File exists (os error 17)",
       nullptr, "File exists (os error 17)"},
      {RawIo{SourceError::custom_io("stream did not contain valid UTF-8")}, "IO_ERROR",
       "Filesystem error: stream did not contain valid UTF-8", nullptr, "stream did not contain valid UTF-8"},
      {Serialization{SourceError::json("expected value", 1, 1)}, "SERIALIZATION_ERROR",
       "Serialization error: expected value at line 1 column 1", nullptr, "expected value at line 1 column 1"},
      {InvalidInput{"No folder selected"}, "INVALID_INPUT", "Invalid input: No folder selected", nullptr, nullptr},
      {Cancelled{}, "CANCELLED", "Operation cancelled by user", nullptr, nullptr},
      {NoActivePlan{}, "NO_ACTIVE_PLAN", "No active organization plan", "Scan and analyze folders first.", nullptr},
      {SessionNotFound{"abc"}, "SESSION_NOT_FOUND", "Session not found: abc", nullptr, nullptr},
      {SessionAlreadyReverted{"abc"}, "SESSION_ALREADY_REVERTED", "Session abc has already been reverted",
       "This organization has already been reverted.", nullptr},
      {DestinationInsideSource{"/src/out"}, "DESTINATION_INSIDE_SOURCE",
       "Destination folder is inside a source folder: /src/out",
       "Choose a destination folder outside your source folders.", nullptr},
      {AppDir{"logs", "no home folder"}, "APP_DIR_ERROR",
       "Could not resolve application directory (logs): no home folder", nullptr, nullptr},
      {Internal{"worker died"}, "INTERNAL_ERROR", "Internal error: worker died", nullptr, nullptr},
  };
}

// Quotes a text for the expected JSON by escaping only quote and backslash, which is enough since
// no row's text holds a control character; nullptr gives the bare word null.
std::string json_text_or_null(const char* text) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

TEST(AppError, EveryVariantHasItsCodeMessageHintAndDetails) {
  auto cases = variant_cases();
  // The count must equal the fourteen alternatives of the variant, so a dropped row fails here
  // instead of silently shrinking the loop.
  ASSERT_EQ(cases.size(), 14u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Io and RawIo share IO_ERROR, so a failure in either row shows the same trace label.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.error.value().index(), i);
    EXPECT_EQ(error_code(c.error), c.code);
    EXPECT_EQ(format_app_error(c.error), c.message);
    auto hint = error_hint(c.error);
    EXPECT_EQ(hint.has_value(), c.hint != nullptr);
    if (hint && c.hint) {
      EXPECT_EQ(*hint, c.hint);
    }
    // Details exist exactly when the variant carries a SourceError: the Io, RawIo and
    // Serialization rows.
    EXPECT_EQ(error_source(c.error) != nullptr, c.details != nullptr);
    // Keys in ascending order: code, details, hint, message.
    std::string expected = std::string("{\"code\":\"") + c.code + "\",\"details\":" + json_text_or_null(c.details) +
                           ",\"hint\":" + json_text_or_null(c.hint) + ",\"message\":" + json_text_or_null(c.message) +
                           "}";
    EXPECT_EQ(error_to_ipc(c.error), expected);
  }
}

// The inner error is appended to the details after " <- ", while the message keeps only the outer
// error's text.
TEST(AppError, DetailsJoinTheChainOfInnerErrors) {
  auto inner = SourceError::custom_io("disk went away");
  AppError error = errors::Io{"/x", SourceError::from_errno(EIO).with_inner(inner)};
  EXPECT_EQ(error_to_ipc(error),
            "{\"code\":\"IO_ERROR\",\"details\":\"Input/output error (os error 5) <- disk went away\",\"hint\":null,"
            "\"message\":\"File error at /x: Input/output error (os error 5)\"}");
}

// ENOENT, EACCES and EPERM become variants that drop the system error and so have no details; any
// other errno stays Io and keeps it.
TEST(AppError, IoErrorsMapByKind) {
  struct IoCase {
    int err;
    const char* code;
    bool has_details;
  };
  const IoCase cases[] = {
      {ENOENT, "PATH_NOT_FOUND", false}, {EACCES, "PERMISSION_DENIED", false}, {EPERM, "PERMISSION_DENIED", false},
      {EEXIST, "IO_ERROR", true},        {ENOTEMPTY, "IO_ERROR", true},
  };
  for (const auto& c : cases) {
    AppError e = error_from_errno("/p", c.err);
    EXPECT_EQ(error_code(e), c.code) << c.err;
    EXPECT_EQ(error_source(e) != nullptr, c.has_details) << c.err;
  }
  // The Io message quotes the system text together with its errno.
  EXPECT_EQ(format_app_error(error_from_errno("/p", ENOTEMPTY)), "File error at /p: Directory not empty (os error 39)");
  // A failure the file functions raise themselves is never mistaken for not-found.
  EXPECT_EQ(error_code(error_from_io("/p", SourceError::custom_io("x"))), "IO_ERROR");
}

// A resolved folder passes through app_dir_or_error unchanged, while a failed one turns its reason
// into AppDir's message.
TEST(AppError, HelpersAndDebugText) {
  EXPECT_EQ(format_app_error(invalid_input("Preset name cannot be empty")),
            "Invalid input: Preset name cannot be empty");
  auto ok = app_dir_or_error("config", std::filesystem::path("/home/u/.config/x"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "/home/u/.config/x");
  auto bad = app_dir_or_error("logs", std::unexpected(std::string("HOME is not set")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(format_app_error(bad.error()), "Could not resolve application directory (logs): HOME is not set");
  EXPECT_EQ(error_debug_text(errors::Cancelled{}), "Cancelled");
  // Quotes inside a field are backslash-escaped in the debug text, so the reason no "home" is
  // shown as "no \"home\"".
  EXPECT_EQ(error_debug_text(errors::AppDir{"data", "no \"home\""}),
            "AppDir { what: \"data\", reason: \"no \\\"home\\\"\" }");
  // The debug text nests the source as Os { code, message } inside Io.
  EXPECT_EQ(error_debug_text(error_from_errno("/d", ENOSPC)),
            "Io { path: \"/d\", source: Os { code: 28, message: \"No space left on device\" } }");
}

}  // namespace
}  // namespace ordanex
