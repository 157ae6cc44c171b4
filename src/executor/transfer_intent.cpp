#include "executor/transfer_intent.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <concepts>
#include <iterator>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/time.hpp"
#include "executor/backup_file.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/durable_copy.hpp"
#include "fs/file_numbering.hpp"
#include "fs/noreplace_rename.hpp"
#include "fs/read_file.hpp"
#include "vault/vault_file.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kForwardMark = "> ";
constexpr std::string_view kUndoMark = "< ";
constexpr std::string_view kMadeMark = "@ ";
constexpr std::string_view kTakenFromMark = "^ ";
constexpr std::string_view kClaimedMark = "# ";

// Removes every hidden partial copy on its way to `to`; whether one stood.
bool remove_partial_copies(const std::filesystem::path& to, FileSystem& fs) {
  const std::filesystem::path folder = to.parent_path();
  auto names = fs.list_dir(folder);
  if (!names) return false;
  bool stood = false;
  for (const std::string& name : *names) {
    if (!is_partial_copy_of(name, to)) continue;
    stood = true;
    (void)fs.unlink(folder / name);
  }
  return stood;
}

// What the intent knows of the file its rename carries: its number and,
// where noted (a rename keeps them), its size and modification time.
RecordedFile carried_file(const TransferIntent& intent) {
  RecordedFile file;
  if (intent.moving) {
    file.inode = intent.moving->inode;
    file.device = intent.moving->device;
  }
  if (!intent.entry.encrypted) {
    file.size = intent.entry.destination_size;
    file.modified_ns = intent.entry.destination_modified_ns;
  }
  return file;
}

// What the intent knows of the file its transfer made, as it was once whole.
RecordedFile made_file(const TransferIntent& intent) {
  if (!intent.made) return {};
  return RecordedFile{.inode = intent.made->id.inode,
                      .device = intent.made->id.device,
                      .size = intent.made->size,
                      .modified_ns = intent.made->modified_ns};
}

// What the intent knows of the file an overwrite set aside: its number,
// and its size and modification time where the entry notes them.
RecordedFile replaced_file(const TransferIntent& intent) {
  if (!intent.replaced) return {};
  return RecordedFile{.inode = intent.replaced->inode,
                      .device = intent.replaced->device,
                      .size = intent.entry.backup_size,
                      .modified_ns = intent.entry.backup_modified_ns};
}

// Whether `there`, seen at `path`, is the file `recorded` names
// (is_recorded_file, the disk of `path` asked how it numbers its files).
bool proven(const std::optional<EntryStatus>& there, const std::filesystem::path& path, const RecordedFile& recorded,
            FileSystem& fs) {
  if (!there || (!recorded.inode && !recorded.size)) return false;
  return is_recorded_file(*there, recorded, numbering_at(path, fs));
}

bool proven_at(const std::filesystem::path& path, const RecordedFile& recorded, FileSystem& fs) {
  return proven(entry_born_at(path, fs), path, recorded, fs);
}

// Only "no such file" counts as absent: a path that cannot be examined is
// taken as present, so a file is never declared gone on a doubt.
bool present(const std::filesystem::path& path, FileSystem& fs) {
  auto info = fs.lstat(path);
  return info || (info.error() != ENOENT && info.error() != ENOTDIR);
}

// Where the file a step renames over the claimed name `claimed` comes
// from: for a run's transfer, the source to the destination, and the
// destination to a backup name when an overwrite sets a file aside; for an
// undo's, where it takes its file from (`from`) to the source, and the
// backup back to the destination. `replaced` when that file is the one an
// overwrite set aside.
struct Origin {
  std::filesystem::path path;
  bool replaced = false;
};

std::optional<Origin> origin_of(const TransferIntent& intent, const std::filesystem::path& claimed,
                                const std::filesystem::path& from) {
  const std::filesystem::path source(intent.entry.source_path);
  const std::filesystem::path destination(intent.entry.destination_path);
  if (intent.undo) {
    if (claimed == source) return Origin{from};
    if (claimed == destination && intent.entry.backup_path) return Origin{*intent.entry.backup_path, true};
    return std::nullopt;
  }
  if (claimed == destination) return Origin{source};
  if (claimed.parent_path() == destination.parent_path() &&
      claimed.filename().native().starts_with(backup_name_prefix(destination))) {
    return Origin{destination, true};
  }
  return std::nullopt;
}

// Whether the file the step renames over `claimed` still stands where it
// comes from (the rename, one step, not made yet), on a disk that numbers
// its files anew. A place claimed after `claimed` was left before that
// claim. The carried file is known there by its size and time; the file
// set aside, whose size and time the intent does not tell, by a file
// standing there at all.
bool still_at_origin(const TransferIntent& intent, const Origin& origin, std::size_t claim, FileSystem& fs) {
  for (std::size_t later = claim + 1; later < intent.claimed.size(); ++later) {
    if (std::filesystem::path(intent.claimed[later]) == origin.path) return false;
  }
  if (origin.replaced) return present(origin.path, fs);
  return proven_at(origin.path, carried_file(intent), fs);
}

// Whether `claimed` is the destination of a run's overwrite whose set-aside
// file has left its backup name: it may have got that name back (the run's
// transfer failed, or a recovery put it back, either cut short after), so
// an empty file there may be that file, the user's, whatever became of the
// file the run carried.
bool set_aside_file_left(const TransferIntent& intent, const std::filesystem::path& claimed, FileSystem& fs) {
  if (intent.undo || !intent.entry.backup_path) return false;
  return claimed == std::filesystem::path(intent.entry.destination_path) &&
         !present(std::filesystem::path(*intent.entry.backup_path), fs);
}

// Removes the empty placeholders the transfer made at the names it
// claimed and never renamed its file over. A claim is noted just before it
// is made, so a name claimed holds the placeholder, or, once the rename
// went, the very file the intent names, which stays, as does anything
// that is not an empty regular file. Where numbers hold, the file's number
// tells. Where the disk numbers its files anew, an empty file proves
// little by its size and time (a placeholder made within the second its
// file was written looks just like it), so the step itself tells: a copy
// (`made`) was renamed over its placeholder once its hidden copy
// (`partial_stood` when it still stood) took the name; a rename moves its
// file in one step, so while that file still stands where it comes from
// (still_at_origin), the empty file is the placeholder; once it does not,
// that empty file may be the one moved, or the user's, and stays, as does
// one at a name the intent does not say how it fills, and one at an
// overwrite's destination once the file it set aside left its backup name
// (set_aside_file_left).
void remove_placeholders(const TransferIntent& intent, const std::filesystem::path& from, bool partial_stood,
                         FileSystem& fs) {
  const std::filesystem::path made_at(intent.undo ? intent.entry.source_path : intent.entry.destination_path);
  for (std::size_t claim = 0; claim < intent.claimed.size(); ++claim) {
    const std::filesystem::path path(intent.claimed[claim]);
    if (!path.is_absolute()) continue;
    const auto there = entry_born_at(path, fs);
    if (!there || !S_ISREG(there->info.st_mode) || there->info.st_size != 0 || there->info.st_nlink > 1) continue;
    if (numbering_at(path, fs) == Numbering::kStable) {
      if (proven(there, path, carried_file(intent), fs) || proven(there, path, made_file(intent), fs) ||
          proven(there, path, replaced_file(intent), fs)) {
        continue;
      }
    } else if (set_aside_file_left(intent, path, fs)) {
      continue;
    } else if (intent.made && path == made_at) {
      if (!partial_stood && proven(there, path, made_file(intent), fs)) continue;
    } else {
      const auto origin = origin_of(intent, path, from);
      if (!origin || !still_at_origin(intent, *origin, claim, fs)) continue;
    }
    (void)fs.unlink(path);
  }
}

bool is(const std::optional<struct stat>& info, const std::optional<FileId>& id) {
  return info && id && id->inode != 0 && file_id_of(*info) == *id;
}

// Whether the file `info` describes (the made file itself) still holds what
// was written into it: the size and modification time it had once whole.
// Unknown ones (an older log) never count as unchanged.
bool unchanged_since_made(const struct stat& info, const MadeFile& made) {
  return made.size && made.modified_ns && static_cast<std::uint64_t>(info.st_size) == *made.size &&
         nanoseconds_of(info.st_mtim) == *made.modified_ns;
}

// take_number for any integer type.
template <std::integral Number>
std::optional<Number> take(std::string_view& text) {
  Number value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() + text.size() || *end != ' ') return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return value;
}

template <std::integral Number>
void append_number(std::string& line, Number value) {
  char digits[24];
  char* end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  line.append(std::begin(digits), end);
  line.push_back(' ');
}

void append_id(std::string& line, const std::optional<FileId>& id) {
  append_number(line, id ? id->device : 0);
  append_number(line, id ? id->inode : 0);
}

std::optional<FileId> take_id(std::string_view& text, bool& ok) {
  auto device = take_number(text);
  auto inode = device ? take_number(text) : std::nullopt;
  ok = inode.has_value();
  if (!ok || *inode == 0) return std::nullopt;
  return FileId{*device, *inode};
}

// Whether `backup` holds the file an overwrite set aside where an older
// log tells it by its number alone, which proves nothing on a disk that
// numbers its files anew: there a regular file under the backup name, one
// of the run's own making, is taken as that file.
bool told_by_number_alone_at(const TransferIntent& intent, const std::filesystem::path& backup, FileSystem& fs) {
  if (intent.entry.backup_size || intent.entry.backup_modified_ns) return false;
  if (numbering_at(backup, fs) != Numbering::kAnew) return false;
  const auto there = entry_at(backup, fs);
  return there && S_ISREG(there->st_mode);
}

// The file an overwrite set aside gets the destination's name back (in
// the spelling it had) while the backup still holds it and the name is
// free: after a run's transfer cut short with nothing of its own there (as
// a failed transfer does), or after an undo cut short once its file was
// back.
void put_back_replaced(const TransferIntent& intent, const std::filesystem::path& destination, FileSystem& fs,
                       ClaimWatch* claims) {
  if (!intent.entry.backup_path || !intent.replaced) return;
  const std::filesystem::path backup(*intent.entry.backup_path);
  if (!proven_at(backup, replaced_file(intent), fs) && !told_by_number_alone_at(intent, backup, fs)) return;
  if (present(destination, fs)) return;
  (void)rename_noreplace_os(backup, std::filesystem::path(intent.entry.replaced_path.value_or(destination.native())),
                            fs, claims);
}

// Where the undo of `intent` takes its file from.
std::filesystem::path taken_from(const TransferIntent& intent) {
  return std::filesystem::path(intent.taken_from.value_or(intent.entry.destination_path));
}

// Whether the file the undo of `intent` takes home still stands at `from`,
// where it takes it from: the file it carries, or, beside `made_back` (the
// copy the undo made of it at the source), the file that copy was made of
// (a copy keeps its original's size and time).
bool still_where_taken(const TransferIntent& intent, const std::filesystem::path& from, bool made_back,
                       FileSystem& fs) {
  const auto there = entry_born_at(from, fs);
  if (proven(there, from, carried_file(intent), fs)) return true;
  if (!made_back || !intent.made) return false;
  // Where numbers hold, the copy's own number is not its original's.
  RecordedFile original = made_file(intent);
  original.inode.reset();
  return numbering_at(from, fs) == Numbering::kAnew && proven(there, from, original, fs);
}

// Whether the rename of `intent` carried its file from `from` to `to` (the
// run's rename, or its undo's back): the file it carries is proven at `to`
// and no longer at `from` (where the disk numbers its files anew, nothing
// stands there: another file of the same size and time may).
bool renamed(const TransferIntent& intent, const std::filesystem::path& from, const std::filesystem::path& to,
             const std::optional<EntryStatus>& there, FileSystem& fs) {
  if (!intent.moving || !proven(there, to, carried_file(intent), fs)) return false;
  if (numbering_at(from, fs) == Numbering::kAnew) return !present(from, fs);
  return !proven_at(from, carried_file(intent), fs);
}

// Whether `at_source` is the copy the undo of `intent` made at the source.
bool is_copy_made_back(const TransferIntent& intent, const std::filesystem::path& source,
                       const std::optional<EntryStatus>& at_source, FileSystem& fs) {
  return proven(at_source, source, made_file(intent), fs);
}

std::optional<JournalEntry> settle_undo(const TransferIntent& intent, FileSystem& fs, ClaimWatch* claims) {
  const std::filesystem::path source(intent.entry.source_path);
  const std::filesystem::path destination(intent.entry.destination_path);
  const std::filesystem::path from = taken_from(intent);
  if (!from.is_absolute()) return std::nullopt;
  const bool partial_stood = remove_partial_copies(source, fs);
  remove_placeholders(intent, from, partial_stood, fs);
  const auto at_source = entry_born_at(source, fs);
  const bool copy_back = is_copy_made_back(intent, source, at_source, fs);
  // The undo's own copy, made while the file it copies still stands where
  // it was taken from: it goes, so that the next undo moves the file again.
  // Only then: once that file went, whatever stands there (an overwrite's
  // backup back under its name, someone else's file) leaves the copy the
  // one version of the file; and a copy the user opened and saved since
  // holds their work, so it stays beside the file it came from.
  if (copy_back && present(from, fs)) {
    // Where the disk gave the file another number, the two are compared
    // whole before the copy goes.
    if (still_where_taken(intent, from, true, fs) && unchanged_since_made(at_source->info, *intent.made) &&
        (is(entry_at(from, fs), intent.moving) || same_file_content(from, source, fs).value_or(false))) {
      (void)fs.unlink(source);
    }
    return std::nullopt;
  }
  // The undo's file is back at its source: the step it was cut off in is
  // the backup's return, which happens here, as the next undo would find
  // the destination empty and fail the entry, leaving the file the run
  // replaced under its backup name for good.
  if (copy_back || renamed(intent, from, source, at_source, fs)) put_back_replaced(intent, destination, fs, claims);
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> take_number(std::string_view& text) { return take<std::uint64_t>(text); }

std::string intent_line(const SessionMeta& meta, const TransferIntent& intent) {
  return intent_line(compact_meta_json(meta), intent);
}

std::string intent_line(std::string_view meta_json, const TransferIntent& intent) {
  std::string line(intent.undo ? kUndoMark : kForwardMark);
  append_id(line, intent.moving);
  append_id(line, intent.replaced);
  append_compact_journal(line, meta_json, std::span(&intent.entry, 1), intent.created_dirs);
  line.push_back('\n');
  if (intent.undo && intent.taken_from) line += taken_from_line(*intent.taken_from);
  return line;
}

MadeFile made_file_of(const FileIdentity& made) { return MadeFile{file_id_of(made), made.size, modified_ns_of(made)}; }

void note_left_file(JournalEntry& entry, const struct stat& left) {
  entry.destination_size = static_cast<std::uint64_t>(left.st_size);
  entry.destination_modified_ns = nanoseconds_of(left.st_mtim);
}

namespace {

std::string path_line(std::string_view mark, std::string_view path) {
  std::string line(mark);
  JsonWriter(line).string(path);
  line.push_back('\n');
  return line;
}

std::optional<std::string> parse_path_line(std::string_view mark, std::string_view line) {
  if (!line.starts_with(mark)) return std::nullopt;
  JsonReader reader(line.substr(mark.size()));
  auto path = reader.read_string();
  if (!path || !reader.finish()) return std::nullopt;
  return std::move(*path);
}

}  // namespace

std::string taken_from_line(std::string_view path) { return path_line(kTakenFromMark, path); }

std::optional<std::string> parse_taken_from_line(std::string_view line) {
  return parse_path_line(kTakenFromMark, line);
}

std::string claimed_line(std::string_view path) { return path_line(kClaimedMark, path); }

std::optional<std::string> parse_claimed_line(std::string_view line) { return parse_path_line(kClaimedMark, line); }

std::string made_line(const FileIdentity& made) {
  const MadeFile file = made_file_of(made);
  std::string line(kMadeMark);
  append_id(line, file.id);
  append_number(line, *file.size);
  append_number(line, *file.modified_ns);
  line.back() = '\n';
  return line;
}

std::optional<LoggedIntent> parse_intent_line(std::string_view line) {
  const bool undo = line.starts_with(kUndoMark);
  if (!undo && !line.starts_with(kForwardMark)) return std::nullopt;
  line.remove_prefix(kForwardMark.size());
  TransferIntent intent;
  intent.undo = undo;
  // An older log's intent has the journal right after the mark.
  if (!line.starts_with('{') && !line.starts_with('[')) {
    bool ok = false;
    intent.moving = take_id(line, ok);
    if (!ok) return std::nullopt;
    intent.replaced = take_id(line, ok);
    if (!ok) return std::nullopt;
  }
  auto journal = parse_session_journal(line);
  if (!journal || journal->entries.size() != 1) return std::nullopt;
  intent.entry = std::move(journal->entries.front());
  intent.created_dirs = std::move(journal->created_dirs);
  return LoggedIntent{std::move(journal->meta), std::move(intent)};
}

std::optional<MadeFile> parse_made_line(std::string_view line) {
  if (!line.starts_with(kMadeMark)) return std::nullopt;
  line.remove_prefix(kMadeMark.size());
  std::string text(line);
  text.push_back(' ');  // every number is read with the space after it
  std::string_view rest = text;
  bool ok = false;
  auto id = take_id(rest, ok);
  if (!ok || !id) return std::nullopt;
  MadeFile made{*id, std::nullopt, std::nullopt};
  if (rest.empty()) return made;  // an older log's line
  made.size = take<std::uint64_t>(rest);
  made.modified_ns = take<std::int64_t>(rest);
  if (!made.size || !made.modified_ns || !rest.empty()) return std::nullopt;
  return made;
}

bool undo_came_back(const TransferIntent& intent, FileSystem& fs) {
  const std::filesystem::path source(intent.entry.source_path);
  if (!intent.undo || !source.is_absolute()) return false;
  const auto at_source = entry_born_at(source, fs);
  // A copy back beside the file it copies is a step cut short, not a return.
  const std::filesystem::path from = taken_from(intent);
  if (!from.is_absolute()) return false;
  const bool copy_back = is_copy_made_back(intent, source, at_source, fs);
  if (still_where_taken(intent, from, copy_back, fs)) return false;
  return copy_back || renamed(intent, from, source, at_source, fs);
}

std::optional<JournalEntry> settle_intent(const TransferIntent& intent, FileSystem& fs, ClaimWatch* claims) {
  const JournalEntry& entry = intent.entry;
  const std::filesystem::path source(entry.source_path);
  const std::filesystem::path destination(entry.destination_path);
  if (!source.is_absolute() || !destination.is_absolute()) return std::nullopt;
  if (intent.undo) return settle_undo(intent, fs, claims);
  const bool partial_stood = remove_partial_copies(destination, fs);
  remove_placeholders(intent, source, partial_stood, fs);
  const std::optional<EntryStatus> found = entry_born_at(destination, fs);
  const std::optional<struct stat> there = found ? std::optional<struct stat>(found->info) : std::nullopt;
  const bool made = proven(found, destination, made_file(intent), fs);
  const bool moved = !made && intent.entry.kind != TransferKind::kCopy && renamed(intent, source, destination, found, fs);
  if (!moved && !made) {
    put_back_replaced(intent, destination, fs, claims);
    return std::nullopt;
  }
  JournalEntry stands = entry;
  stands.destination_inode = made ? intent.made->id.inode : intent.moving->inode;
  stands.destination_born_ns = found->born_ns;  // of the very file found there
  if (!entry.encrypted) note_left_file(stands, *there);
  if (made) {
    if (present(source, fs) || entry.kind == TransferKind::kCopy) {
      stands.kind = TransferKind::kCopy;
      stands.copy_inode = intent.made->id.inode;
      if (!entry.encrypted) stands.copied_size = static_cast<std::uint64_t>(there->st_size);
    } else if (!entry.encrypted && entry.kind == TransferKind::kRename) {
      stands.kind = TransferKind::kCopyDelete;
    }
    // What it took: the file the intent named at the source (its birth time
    // is not in the log).
    if (!entry.encrypted && intent.moving) {
      stands.source_inode = intent.moving->inode;
      stands.source_device = intent.moving->device;
    }
    // A vault file holds the bytes it sealed.
    if (entry.encrypted && static_cast<std::uint64_t>(there->st_size) >= kVaultOverhead) {
      stands.copied_size = static_cast<std::uint64_t>(there->st_size) - kVaultOverhead;
    }
  }
  // The set-aside file stays in the entry while anything stands under its
  // backup name (a name of the run's own making): dropped, it would be in
  // no journal, and no undo would give it its name back.
  if (stands.backup_path && !present(*stands.backup_path, fs)) {
    stands.backup_path.reset();
    stands.backup_size.reset();
    stands.backup_modified_ns.reset();
    stands.replaced_path.reset();
    if (stands.kind == TransferKind::kOverwrite) stands.kind = TransferKind::kRename;
  }
  return stands;
}

}  // namespace ordanex
