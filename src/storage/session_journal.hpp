#pragma once
// The record of one organization or deorganize run that changed files, as
// kept in its journal file: enough to undo every transfer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "settings/settings_enums.hpp"

namespace ordanex {

// How one file reached its destination. Names: "rename", "copyDelete",
// "copy", "overwrite".
enum class TransferKind { kRename, kCopyDelete, kCopy, kOverwrite };
template <>
struct EnumNames<TransferKind> {
  static constexpr std::array<std::string_view, 4> kNames = {"rename", "copyDelete", "copy", "overwrite"};
};

// The summary of a session, also what the session list shows.
struct SessionMeta {
  std::string id;          // lower-case hyphenated UUID v4; the file is "{id}.json"
  std::string created_at;  // RFC 3339 local time with numeric offset; the list's sort key
  std::vector<std::string> roots;
  std::string output_root;
  FileOperation operation = FileOperation::kMove;
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  bool reverted = false;
  std::optional<std::string> reverted_at;  // RFC 3339, set when undone

  bool operator==(const SessionMeta&) const = default;
};

// One transferred file.
struct JournalEntry {
  std::string source_path;
  std::string destination_path;
  TransferKind kind = TransferKind::kRename;
  std::uint64_t size = 0;
  std::optional<std::string> backup_path;  // where an overwritten file was kept
  bool encrypted = false;

  bool operator==(const JournalEntry&) const = default;
};

struct SessionJournal {
  SessionMeta meta;
  std::vector<JournalEntry> entries;
  std::vector<std::string> created_dirs;  // folders the run created, to remove on undo

  bool operator==(const SessionJournal&) const = default;
};

// Whether `id` can name a journal file without reaching outside the
// sessions folder: not empty, not "." or "..", and free of "/", "\" and NUL.
// Pure; thread-safe.
bool is_safe_session_id(std::string_view id);

// Reads exactly one journal document: each record as an object (keys
// exact, unknown keys skipped, a key twice refused, every field required
// except `revertedAt` and `backupPath`, none when absent or null, and an
// entry's `encrypted`, false when absent) or as an array of its field
// values in order (all of them, except that an entry may leave off
// `encrypted`); then only white space. Types strict: counts are integers
// from 0 to 2^64-1, texts are strings. Enumerations as names (exact case)
// or {"name": null}. A meta `id` that is not a safe session id (above) is
// refused ("invalid value: string \"../x\", expected a session id").
// Fails with the reader's text and position ("missing field `createdAt` at
// line 3 column 3", "unknown variant `moved`, expected `move` or `copy` at
// ..."). Pure; thread-safe.
JsonResult<SessionJournal> parse_session_journal(std::string_view text);

// The journal's file form: pretty JSON, two-space indentation, every field
// in order (meta {id, createdAt, roots, outputRoot, operation, fileCount,
// totalBytes, reverted, revertedAt}, entries [{sourcePath, destinationPath,
// kind, size, backupPath, encrypted}], createdDirs), absent optional texts
// as null, "[]" for an empty list, no final line break. Never fails.
std::string serialize_session_journal(const SessionJournal& journal);

// Writes one meta as an object with its nine keys in order (`revertedAt`
// null when absent) into a document being written.
void write_session_meta(JsonWriter& w, const SessionMeta& meta);

// The reply of the session list: a compact JSON array of the metas, in the
// given order.
std::string session_metas_json(const std::vector<SessionMeta>& metas);

}  // namespace ordanex
