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

// How far an earlier undo, one that left its session undoable (a sealed file
// could not come back yet) or was cut short, got with one entry. Names:
// "restored" (the file is back at its source), "backupReturned" (the
// entry's own file was gone, and the file it had replaced got its place
// back: the destination now holds that one, never to be taken back).
enum class UndoneState { kRestored, kBackupReturned };
template <>
struct EnumNames<UndoneState> {
  static constexpr std::array<std::string_view, 2> kNames = {"restored", "backupReturned"};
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
  // Kept since these journals could lose them; absent in older journals and
  // where they do not apply.
  std::optional<std::uint32_t> mode;        // a vault entry: the file's permission bits, given back on undo
  std::optional<std::int64_t> modified_ns;  // a vault entry: its modification time, ns since the epoch
  // A copy: the bytes it holds; a vault entry: the bytes it sealed (the
  // source may have changed since the plan).
  std::optional<std::uint64_t> copied_size;
  std::optional<std::uint64_t> copy_inode;  // a copy: the inode of the file made, to know it again
  std::optional<UndoneState> undone;        // set by an undo that left the session undoable
  // The inode of the file the run left at the destination: the moved file
  // (a rename keeps its inode), the copy, or the vault file. Tells the
  // session's own file from one a later session put at the same place,
  // however either spelled it.
  std::optional<std::uint64_t> destination_inode;
  // When that file was made (its birth time, ns since the epoch), where its
  // file system keeps one: an inode number freed and handed to a new file
  // comes with another. None in older journals, and where the file system
  // keeps no birth time.
  std::optional<std::int64_t> destination_born_ns;
  // The file the run took from the source, where that is not the file it
  // left (a move by copy and delete, a copy): its inode, its birth time
  // where the file system keeps one, and the file system it lay on. Tells
  // that a later step carried on the very file an earlier session left at
  // that place, also across file systems. None in older journals and for a
  // rename, whose destination_inode is the file it took.
  std::optional<std::uint64_t> source_inode;
  std::optional<std::int64_t> source_born_ns;
  std::optional<std::uint64_t> source_device;
  // The size and modification time of the file the run left at the
  // destination, as it saw them: on a disk that numbers its files anew at
  // each mount (numbers_files_anew) the file is known by these and its place.
  // None in older journals.
  std::optional<std::uint64_t> destination_size;
  std::optional<std::int64_t> destination_modified_ns;
  // The SHA-256 of the file left at the destination (64 lower-case hex
  // digits), where the run read every byte of it on the way (a copy onto or
  // from a disk that numbers its files anew, across file systems): where
  // its inode number tells nothing, what it holds does. None in older
  // journals, for a rename, between other disks, and where the copy was
  // left to the kernel.
  std::optional<std::string> destination_digest;
  // Set by the undo that took the file home from elsewhere than the
  // destination (where a later session had moved it on): that place, and
  // the inode of the file it took there. A later copy of that place knows
  // from these that its source came home.
  std::optional<std::string> restored_from;
  std::optional<std::uint64_t> restored_from_inode;
  // The file an overwrite set aside under backup_path, as the run found
  // it: its size and modification time (on a disk that numbers its files
  // anew it is known by these there), and the path it had where that is
  // spelled otherwise than destination_path (a disk that finds names
  // whatever their case), so that it gets its own name back. None in
  // older journals and without a backup.
  std::optional<std::uint64_t> backup_size;
  std::optional<std::int64_t> backup_modified_ns;
  std::optional<std::string> replaced_path;

  bool operator==(const JournalEntry&) const = default;
};

// The file an entry took from its source, as its journal knows it.
struct TakenFile {
  std::uint64_t inode = 0;
  std::optional<std::int64_t> born_ns;
};

// What `entry` took from its source: source_inode where recorded, else for
// a plain rename or overwrite the file it left (a rename keeps its inode and
// birth); none where the journal does not know (an older move by copy and
// delete, a vault file).
std::optional<TakenFile> taken_file(const JournalEntry& entry);

// The inode of the file `entry` left at its destination, where its journal
// knows it (destination_inode; in older journals a copy's copy_inode).
std::optional<std::uint64_t> left_inode(const JournalEntry& entry);

// A folder the run removed (it was empty), with its permission bits, so
// undo can make it again as it was.
struct RemovedDir {
  std::string path;
  std::optional<std::uint32_t> mode;

  bool operator==(const RemovedDir&) const = default;
};

struct SessionJournal {
  SessionMeta meta;
  std::vector<JournalEntry> entries;
  std::vector<std::string> created_dirs;  // folders the run created, to remove on undo
  std::vector<RemovedDir> removed_dirs;   // folders the run removed, to make again on undo
  // Set by a run once it seals a file (all its files are sealed with one
  // password): a salted Argon2id hash of that password (the PHC text of
  // hash_password), so that an undo knows the password that opens them.
  // Never the password itself; kept in the session's own files only, never
  // in a reply. None in older journals and in runs that sealed nothing.
  std::optional<std::string> vault_verifier;

  bool operator==(const SessionJournal&) const = default;
};

// Whether `id` can name a journal file without reaching outside the
// sessions folder: not empty, not "." or "..", and free of "/", "\" and NUL.
// Pure; thread-safe.
bool is_safe_session_id(std::string_view id);

// Reads exactly one journal document: each record as an object (keys
// exact, unknown keys skipped, a key twice refused, every field required
// except `revertedAt` and `backupPath`, none when absent or null, an
// entry's `encrypted`, false when absent, an entry's `mode`, `modifiedNs`,
// `copiedSize`, `copyInode`, `undone`, `destinationInode`, `destinationBornNs`, `sourceInode`,
// `sourceBornNs`, `sourceDevice`, `destinationSize`, `destinationModifiedNs`, `restoredFrom` and
// `restoredFromInode`, and the journal's `removedDirs` [{path,
// mode}], empty when absent) or as an array of its field values in order
// (all of them, except that an entry may leave off `encrypted` and what
// follows it, and the journal `removedDirs`); then only white space. Types strict: counts are integers
// from 0 to 2^64-1, texts are strings. Enumerations as names (exact case)
// or {"name": null}; the journal's `vaultVerifier`, none when absent or
// null. A meta `id` that is not a safe session id (above) is
// refused ("invalid value: string \"../x\", expected a session id").
// Fails with the reader's text and position ("missing field `createdAt` at
// line 3 column 3", "unknown variant `moved`, expected `move` or `copy` at
// ..."). Pure; thread-safe.
JsonResult<SessionJournal> parse_session_journal(std::string_view text);

// The meta of a journal document, read from its head (the rest of the
// document is neither read into records nor checked): as cheap as a look
// at which session a journal is. Errors as parse_session_journal's for the
// part read. Pure; thread-safe.
JsonResult<SessionMeta> parse_session_journal_meta(std::string_view text);

// The journal's file form: pretty JSON, two-space indentation, every field
// in order (meta {id, createdAt, roots, outputRoot, operation, fileCount,
// totalBytes, reverted, revertedAt}, entries [{sourcePath, destinationPath,
// kind, size, backupPath, encrypted, then mode, modifiedNs, copiedSize,
// copyInode, undone, destinationInode, destinationBornNs, sourceInode, sourceBornNs,
// sourceDevice, destinationSize, destinationModifiedNs, restoredFrom, restoredFromInode when set}], createdDirs, then
// removedDirs [{path, mode when set}] when not empty, then vaultVerifier when set), absent optional texts as null, "[]"
// for an empty list, no final line break. Never fails.
std::string serialize_session_journal(const SessionJournal& journal);

// Writes one entry as an object, keys as serialize_session_journal writes
// them, into a document being written (also the compact pending log).
void write_journal_entry(JsonWriter& w, const JournalEntry& entry);

// Writes one removed folder as an object ({path, mode when set}), as
// serialize_session_journal writes it, into a document being written.
void write_removed_dir(JsonWriter& w, const RemovedDir& dir);

// Writes one meta as an object with its nine keys in order (`revertedAt`
// null when absent) into a document being written.
void write_session_meta(JsonWriter& w, const SessionMeta& meta);

// The reply of the session list: a compact JSON array of the metas, in the
// given order.
std::string session_metas_json(const std::vector<SessionMeta>& metas);

}  // namespace ordanex
