/*
 * Converts session journals to and from JSON. Each record has a key array that is shared by its
 * reader and its writer: a key's position is its case in the reader's switch and, in the array
 * form, its element position. JsonReader::read_record calls a lambda with the index of each key it
 * meets; check_complete then enforces the required fields, and read_list reads the nested arrays
 * element by element. Writers emit the optional entry fields only when they are set, so older
 * journals read back unchanged. parse_session_journal_meta stops as soon as it has the meta,
 * leaving the rest of the document unread and unchecked.
 */
#include "storage/session_journal.hpp"

#include <array>
#include <utility>

#include "base/json_writer.hpp"
#include "settings/settings_json.hpp"

namespace ordanex {
namespace {

// Keys in declaration order: the reader and the writer both use these.
constexpr std::array<std::string_view, 9> kMetaKeys = {"id",        "createdAt",  "roots",    "outputRoot", "operation",
                                                       "fileCount", "totalBytes", "reverted", "revertedAt"};
// Positions 0 to 5 are always written and positions 6 and above only when set; new keys go at the
// end, because in the array form positions are element indices.
constexpr std::array<std::string_view, 24> kEntryKeys = {"sourcePath",
                                                         "destinationPath",
                                                         "kind",
                                                         "size",
                                                         "backupPath",
                                                         "encrypted",
                                                         "mode",
                                                         "modifiedNs",
                                                         "copiedSize",
                                                         "copyInode",
                                                         "undone",
                                                         "destinationInode",
                                                         "destinationBornNs",
                                                         "sourceInode",
                                                         "sourceBornNs",
                                                         "sourceDevice",
                                                         "destinationSize",
                                                         "destinationModifiedNs",
                                                         "restoredFrom",
                                                         "restoredFromInode",
                                                         "destinationDigest",
                                                         "backupSize",
                                                         "backupModifiedNs",
                                                         "replacedPath"};
// The array form must hold the first three (meta, entries, createdDirs); removedDirs and
// vaultVerifier may be left off.
constexpr std::array<std::string_view, 5> kJournalKeys = {"meta", "entries", "createdDirs", "removedDirs",
                                                          "vaultVerifier"};
constexpr std::array<std::string_view, 2> kRemovedDirKeys = {"path", "mode"};

// The field is assigned only on success; on failure the reader's error passes through unchanged
// and the field keeps its earlier value.
template <typename T>
JsonStatus store(JsonResult<T> value, T& field) {
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}

// Reads a plain T into an optional field, which is then set. A reader that gives
// JsonResult<std::optional<T>>, so that null is allowed, matches the first overload instead,
// because deducing T here would conflict.
template <typename T>
JsonStatus store(JsonResult<T> value, std::optional<T>& field) {
  if (!value) return std::unexpected(value.error());
  field = *value;
  return {};
}

// After read_record: an array must hold at least its first `min_elements`
// fields; an object every key but the optional ones (`optional` marks
// them), which keep their defaults.
template <std::size_t N>
JsonStatus check_complete(JsonReader& reader, const RecordFields& got, const std::array<std::string_view, N>& keys,
                          std::string_view length_expected, const std::array<bool, N>& optional,
                          std::size_t min_elements = N) {
  // The array form is checked only by length: elements past the end are absent, and their fields
  // keep their defaults. With min_elements 5, for example, an entry array of 5 values passes and
  // one of 4 fails.
  if (got.array_form) {
    if (got.array_length < min_elements) {
      return std::unexpected(reader.invalid_length_error(got.array_length, length_expected));
    }
    return {};
  }
  // Keys are checked in key order, so the error names the first required key that is missing.
  for (std::size_t i = 0; i < N; ++i) {
    if (!got.present[i] && !optional[i]) return std::unexpected(reader.missing_field_error(keys[i]));
  }
  return {};
}

JsonResult<SessionMeta> read_meta(JsonReader& reader) {
  SessionMeta meta;
  // Called once for each key the record holds, with that key's index in kMetaKeys.
  auto got = reader.read_record(kMetaKeys, "struct SessionMeta", [&](std::size_t i, JsonReader& r) -> JsonStatus {
    switch (i) {
      case 0: {
        if (auto stored = store(r.read_string(), meta.id); !stored) return stored;
        // The id names the journal's own file when it is saved again (an
        // undo marks it reverted): one that would reach outside the folder
        // makes the whole journal unreadable.
        if (!is_safe_session_id(meta.id)) {
          // Refusing the id here makes the whole document fail to parse, so a loaded journal never
          // carries an unsafe id.
          return std::unexpected(r.invalid_value(JsonReader::describe_string(meta.id), "a session id"));
        }
        return {};
      }
      case 1: return store(r.read_string(), meta.created_at);
      case 2: return store(r.read_string_list(), meta.roots);
      case 3: return store(r.read_string(), meta.output_root);
      case 4: return store(read_enum_value<FileOperation>(r), meta.operation);
      case 5: return store(r.read_u64(), meta.file_count);
      case 6: return store(r.read_u64(), meta.total_bytes);
      case 7: return store(r.read_bool(), meta.reverted);
      case 8: return store(r.read_optional_string(), meta.reverted_at);
    }
    // An index the switch does not handle has its value skipped rather than refused.
    return r.skip_value();
  });
  if (!got) return std::unexpected(got.error());
  // min_elements defaults to 9 here, so an array-form meta must carry all nine values, revertedAt
  // included, even though the object form may omit it.
  constexpr std::array<bool, 9> kOptional = {false, false, false, false, false, false, false, false, true};
  if (auto ok = check_complete(reader, *got, kMetaKeys, "struct SessionMeta with 9 elements", kOptional); !ok) {
    return std::unexpected(ok.error());
  }
  return meta;
}

JsonResult<JournalEntry> read_entry(JsonReader& reader) {
  JournalEntry entry;
  auto got = reader.read_record(kEntryKeys, "struct JournalEntry", [&](std::size_t i, JsonReader& r) -> JsonStatus {
    switch (i) {
      case 0: return store(r.read_string(), entry.source_path);
      case 1: return store(r.read_string(), entry.destination_path);
      case 2: return store(read_enum_value<TransferKind>(r), entry.kind);
      case 3: return store(r.read_u64(), entry.size);
      case 4: return store(r.read_optional_string(), entry.backup_path);
      case 5: return store(r.read_bool(), entry.encrypted);
      case 6: return store(r.read_u32(), entry.mode);
      case 7: return store(r.read_i64(), entry.modified_ns);
      case 8: return store(r.read_u64(), entry.copied_size);
      case 9: return store(r.read_u64(), entry.copy_inode);
      case 10: return store(read_enum_value<UndoneState>(r), entry.undone);
      case 11: return store(r.read_u64(), entry.destination_inode);
      case 12: return store(r.read_i64(), entry.destination_born_ns);
      case 13: return store(r.read_u64(), entry.source_inode);
      case 14: return store(r.read_i64(), entry.source_born_ns);
      case 15: return store(r.read_u64(), entry.source_device);
      case 16: return store(r.read_u64(), entry.destination_size);
      case 17: return store(r.read_i64(), entry.destination_modified_ns);
      case 18: return store(r.read_string(), entry.restored_from);
      case 19: return store(r.read_u64(), entry.restored_from_inode);
      case 20: return store(r.read_string(), entry.destination_digest);
      case 21: return store(r.read_u64(), entry.backup_size);
      case 22: return store(r.read_i64(), entry.backup_modified_ns);
      case 23: return store(r.read_string(), entry.replaced_path);
    }
    return r.skip_value();
  });
  // A failure inside any field, or in the record's syntax, ends the entry with that error.
  if (!got) return std::unexpected(got.error());
  // `backupPath` may be missing or null; `encrypted` and the fields after it
  // may be missing, and left off the end of the array form, which must still
  // hold `backupPath`.
  constexpr std::array<bool, 24> kOptional = {false, false, false, false, true, true, true, true,
                                              true,  true,  true,  true,  true, true, true, true,
                                              true,  true,  true,  true,  true, true, true, true};
  // A minimum of 5 means the array must reach backupPath (index 4); encrypted and everything after
  // it may be left off the end and keep their defaults.
  if (auto ok = check_complete(reader, *got, kEntryKeys, "struct JournalEntry with 6 elements", kOptional, 5); !ok) {
    return std::unexpected(ok.error());
  }
  return entry;
}

// Only path is required; in the array form, [path] alone is enough.
JsonResult<RemovedDir> read_removed_dir(JsonReader& reader) {
  RemovedDir dir;
  auto got = reader.read_record(kRemovedDirKeys, "struct RemovedDir", [&](std::size_t i, JsonReader& r) -> JsonStatus {
    switch (i) {
      case 0: return store(r.read_string(), dir.path);
      case 1: return store(r.read_u32(), dir.mode);
    }
    return r.skip_value();
  });
  if (!got) return std::unexpected(got.error());
  constexpr std::array<bool, 2> kOptional = {false, true};
  if (auto ok = check_complete(reader, *got, kRemovedDirKeys, "struct RemovedDir with 2 elements", kOptional, 1); !ok) {
    return std::unexpected(ok.error());
  }
  return dir;
}

// Gives an empty vector for "[]". The first element that fails aborts the whole list with its
// error, so a partly read list is never returned.
template <typename T, typename ReadOne>
JsonResult<std::vector<T>> read_list(JsonReader& reader, ReadOne read_one) {
  std::vector<T> items;
  if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
  while (true) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    // next_element gives false at the closing bracket, which ends the list.
    if (!*more) return items;
    auto item = read_one(reader);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
}

}  // namespace

// Writes all nine keys, revertedAt included, whether or not it is set. The operation key is
// written by serialize_operation_field rather than through kMetaKeys[4].
void write_session_meta(JsonWriter& w, const SessionMeta& meta) {
  w.begin_object();
  w.key(kMetaKeys[0]).string(meta.id);
  w.key(kMetaKeys[1]).string(meta.created_at);
  w.key(kMetaKeys[2]).string_list(meta.roots);
  w.key(kMetaKeys[3]).string(meta.output_root);
  serialize_operation_field(w, meta.operation);
  w.key(kMetaKeys[5]).u64(meta.file_count);
  w.key(kMetaKeys[6]).u64(meta.total_bytes);
  w.key(kMetaKeys[7]).boolean(meta.reverted);
  w.key(kMetaKeys[8]).optional_string(meta.reverted_at);
  w.end_object();
}

// The first six keys are always written, with backupPath written even when absent, matching the
// reader, which requires it.
void write_journal_entry(JsonWriter& w, const JournalEntry& entry) {
  w.begin_object();
  w.key(kEntryKeys[0]).string(entry.source_path);
  w.key(kEntryKeys[1]).string(entry.destination_path);
  w.key(kEntryKeys[2]).string(enum_name(entry.kind));
  w.key(kEntryKeys[3]).u64(entry.size);
  w.key(kEntryKeys[4]).optional_string(entry.backup_path);
  w.key(kEntryKeys[5]).boolean(entry.encrypted);
  // Written only when known, so journals without them read back the same.
  if (entry.mode) w.key(kEntryKeys[6]).u64(*entry.mode);
  if (entry.modified_ns) w.key(kEntryKeys[7]).i64(*entry.modified_ns);
  if (entry.copied_size) w.key(kEntryKeys[8]).u64(*entry.copied_size);
  if (entry.copy_inode) w.key(kEntryKeys[9]).u64(*entry.copy_inode);
  // undone is written as its name, one of "restored" or "backupReturned", which read_enum_value
  // accepts on the way back.
  if (entry.undone) w.key(kEntryKeys[10]).string(enum_name(*entry.undone));
  if (entry.destination_inode) w.key(kEntryKeys[11]).u64(*entry.destination_inode);
  if (entry.destination_born_ns) w.key(kEntryKeys[12]).i64(*entry.destination_born_ns);
  if (entry.source_inode) w.key(kEntryKeys[13]).u64(*entry.source_inode);
  if (entry.source_born_ns) w.key(kEntryKeys[14]).i64(*entry.source_born_ns);
  if (entry.source_device) w.key(kEntryKeys[15]).u64(*entry.source_device);
  if (entry.destination_size) w.key(kEntryKeys[16]).u64(*entry.destination_size);
  if (entry.destination_modified_ns) w.key(kEntryKeys[17]).i64(*entry.destination_modified_ns);
  if (entry.restored_from) w.key(kEntryKeys[18]).string(*entry.restored_from);
  if (entry.restored_from_inode) w.key(kEntryKeys[19]).u64(*entry.restored_from_inode);
  if (entry.destination_digest) w.key(kEntryKeys[20]).string(*entry.destination_digest);
  if (entry.backup_size) w.key(kEntryKeys[21]).u64(*entry.backup_size);
  if (entry.backup_modified_ns) w.key(kEntryKeys[22]).i64(*entry.backup_modified_ns);
  if (entry.replaced_path) w.key(kEntryKeys[23]).string(*entry.replaced_path);
  w.end_object();
}

// mode is left out when unknown, which the reader accepts since mode is optional.
void write_removed_dir(JsonWriter& w, const RemovedDir& dir) {
  w.begin_object();
  w.key(kRemovedDirKeys[0]).string(dir.path);
  if (dir.mode) w.key(kRemovedDirKeys[1]).u64(*dir.mode);
  w.end_object();
}

// Prefers destination_inode and falls back to copy_inode, which is all an older copy entry has; an
// entry with neither gives none.
std::optional<std::uint64_t> left_inode(const JournalEntry& entry) {
  return entry.destination_inode ? entry.destination_inode : entry.copy_inode;
}

// A recorded source_inode wins, paired with source_born_ns, which may be none.
std::optional<TakenFile> taken_file(const JournalEntry& entry) {
  if (entry.source_inode) return TakenFile{*entry.source_inode, entry.source_born_ns};
  // A rename carries its file: what it left is what it took.
  if ((entry.kind == TransferKind::kRename || entry.kind == TransferKind::kOverwrite) && !entry.encrypted &&
      entry.destination_inode) {
    return TakenFile{*entry.destination_inode, entry.destination_born_ns};
  }
  return std::nullopt;
}

// The set of refused characters is built with an explicit length of 3 so that it includes the NUL.
// An id is checked as a whole: "a..b" and "..." pass, while "." and ".." do not.
bool is_safe_session_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

JsonResult<SessionJournal> parse_session_journal(std::string_view text) {
  JsonReader reader(text);
  SessionJournal journal;
  auto got = reader.read_record(kJournalKeys, "struct SessionJournal", [&](std::size_t i, JsonReader& r) -> JsonStatus {
    switch (i) {
      case 0: return store(read_meta(r), journal.meta);
      case 1: return store(read_list<JournalEntry>(r, read_entry), journal.entries);
      case 2: return store(r.read_string_list(), journal.created_dirs);
      case 3: return store(read_list<RemovedDir>(r, read_removed_dir), journal.removed_dirs);
      case 4: return store(r.read_optional_string(), journal.vault_verifier);
    }
    return r.skip_value();
  });
  if (!got) return std::unexpected(got.error());
  // meta, entries and createdDirs are required in both forms; an array must hold at least those
  // three.
  constexpr std::array<bool, 5> kOptional = {false, false, false, true, true};
  if (auto ok = check_complete(reader, *got, kJournalKeys, "struct SessionJournal with 3 elements", kOptional, 3);
      !ok) {
    return std::unexpected(ok.error());
  }
  // finish makes anything other than white space after the document an error.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return journal;
}

// Reads nothing past the meta, so a document whose tail is cut off or broken still gives its meta
// here; parse_session_journal is what checks the rest.
JsonResult<SessionMeta> parse_session_journal_meta(std::string_view text) {
  JsonReader reader(text);
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  // The array form carries the meta as its first element, so an empty array is reported as a
  // missing meta.
  if (*kind == JsonKind::kArray) {
    if (auto begun = reader.begin_array(); !begun) return std::unexpected(begun.error());
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.missing_field_error(kJournalKeys[0]));
    return read_meta(reader);
  }
  if (auto begun = reader.begin_object("struct SessionJournal"); !begun) return std::unexpected(begun.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return std::unexpected(reader.missing_field_error(kJournalKeys[0]));
    // Keys before meta are skipped unchecked, and the loop returns as soon as meta is read.
    if (**key == kJournalKeys[0]) return read_meta(reader);
    if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(skipped.error());
  }
}

// Entries and createdDirs are always written (as "[]" when empty), so the output always satisfies
// the reader's required keys, while removedDirs and vaultVerifier appear only when they have
// content.
std::string serialize_session_journal(const SessionJournal& journal) {
  std::string out;
  JsonWriter w(out, JsonWriter::Style::kPretty);
  w.begin_object();
  w.key(kJournalKeys[0]);
  write_session_meta(w, journal.meta);
  w.key(kJournalKeys[1]).begin_array();
  for (const JournalEntry& entry : journal.entries) write_journal_entry(w, entry);
  w.end_array();
  w.key(kJournalKeys[2]).string_list(journal.created_dirs);
  if (!journal.removed_dirs.empty()) {
    w.key(kJournalKeys[3]).begin_array();
    for (const RemovedDir& dir : journal.removed_dirs) write_removed_dir(w, dir);
    w.end_array();
  }
  if (journal.vault_verifier) w.key(kJournalKeys[4]).string(*journal.vault_verifier);
  w.end_object();
  return out;
}

// Compact style, the writer's default, unlike the pretty style of the journal file; metas keep the
// order the caller gives them.
std::string session_metas_json(const std::vector<SessionMeta>& metas) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  for (const SessionMeta& meta : metas) write_session_meta(w, meta);
  w.end_array();
  return out;
}

}  // namespace ordanex
