#pragma once
// The intent a run writes to its pending log just before each transfer
// ("about to move S to D"), and how recovery settles an intent whose outcome
// the run never recorded because its process died during the transfer.
// A transfer counts as done only when the very file it carried or made
// stands at its new place: recovery tells files apart by device and inode
// where the disk keeps its numbers, and by size and modification time where
// it numbers its files anew, never by name or content, so a file someone
// else put there is never taken for the run's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_identity.hpp"
#include "fs/file_system.hpp"
#include "fs/noreplace_rename.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// A file a transfer made (a copy, a vault file, a file opened from one),
// as it was once whole and before it took its name.
struct MadeFile {
  FileId id;
  // Its size and modification time (ns since the epoch) then; none from an
  // older log's line, which told only the file.
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> modified_ns;

  bool operator==(const MadeFile&) const = default;
};

MadeFile made_file_of(const FileIdentity& made);

// Notes in `entry` the size and modification time of `left`, the plain
// file its transfer left at the destination (see
// JournalEntry::destination_size).
void note_left_file(JournalEntry& entry, const struct stat& left);

// One transfer about to start: the journal entry it makes when it ends well
// (kind rename for a move, overwrite with its backup's path when a file is
// set aside first, copy for a copy; size and encrypted as planned), or, for
// an undo, the entry whose destination goes back to its source.
struct TransferIntent {
  JournalEntry entry;
  bool undo = false;
  // Folders created for this transfer and not recorded yet: recovery
  // records them, whatever became of the transfer. Only an older log's
  // intents carry any; a run now records its folders before making them.
  std::vector<std::string> created_dirs;
  // The file a rename carries to its new place: the source of a run's
  // transfer, the destination of an undo's (a link itself, not followed).
  std::optional<FileId> moving;
  // The file standing at the destination that an overwrite sets aside under
  // entry.backup_path before the transfer; for an undo, that backup, which
  // gets the destination's name back once the file went home.
  std::optional<FileId> replaced;
  // The new file the transfer made, told by a line of its own after the
  // intent (made_line).
  std::optional<MadeFile> made;
  // For an undo, where the file goes home from when that is not the entry's
  // destination (a later session moved it on there, or set it aside under
  // that name), told by a line of its own right after the intent's
  // (taken_from_line). The entry keeps its destination, which the backup
  // gets back.
  std::optional<std::string> taken_from;
  // Names the transfer claimed by creating them empty, to rename its file
  // over (where a file system refuses both a no-replace rename and a link),
  // each told by a line of its own just before the claim (claimed_line).
  std::vector<std::string> claimed;

  bool operator==(const TransferIntent&) const = default;
};

// The pending log line of `intent` in the session `meta` describes:
// "> {moving device} {moving inode} {replaced device} {replaced inode}
// {journal}\n" (a run's transfer; "<" for an undo's), 0 0 where there is
// no such file, the journal holding `meta`, the intent's entry and its
// created folders; followed, for an undo that takes its file from
// elsewhere, by the taken_from_line. Pure.
std::string intent_line(const SessionMeta& meta, const TransferIntent& intent);
// The same with the meta already written (compact_meta_json); recovery
// never takes the meta's counts from an intent, so a run may write them
// once for all its intents. Pure.
std::string intent_line(std::string_view meta_json, const TransferIntent& intent);

// The line telling the file the transfer of the intent before it made:
// "@ {device} {inode} {size} {modification time, ns}\n". Pure.
std::string made_line(const FileIdentity& made);

// An intent line (without its line break) read back; none for a line that
// intent_line did not write (also a torn or damaged one). A line of an
// older log without the four numbers reads with no file known, and so is
// never settled as done. Pure.
struct LoggedIntent {
  SessionMeta meta;
  TransferIntent intent;
};
std::optional<LoggedIntent> parse_intent_line(std::string_view line);

// Takes a decimal number and the one space after it off the front of
// `text`; none (and `text` unchanged) when it does not start so. Pure.
std::optional<std::uint64_t> take_number(std::string_view& text);

// The line telling where the undo of the intent before it takes its file
// from: "^ {path as a JSON string}\n". Pure.
std::string taken_from_line(std::string_view path);
// A taken-from line (without its line break) read back; none for any other
// line. Pure.
std::optional<std::string> parse_taken_from_line(std::string_view line);

// The line telling that the transfer of the intent before it is about to
// claim `path` by creating it empty: "# {path as a JSON string}\n". Pure.
std::string claimed_line(std::string_view path);
// A claimed line (without its line break) read back; none for any other
// line. Pure.
std::optional<std::string> parse_claimed_line(std::string_view line);

// A made line (without its line break) read back; an older log's line
// with the device and inode alone reads with no size and time. Pure.
std::optional<MadeFile> parse_made_line(std::string_view line);

// Settles an intent whose transfer may have been cut short, from what
// stands on disk. Whether a file is one the intent names is asked of
// is_recorded_file: by its number where the disk keeps numbers, by its size
// and modification time where it numbers its files anew (a replug or a
// dropped cache since), never by a number there. First the hidden partial
// copies the transfer may have left beside the file it writes are removed,
// and so is the empty file standing at a name the transfer claimed
// (`claimed`) where it is proven the placeholder the transfer made there
// and was killed before it renamed its file over: where numbers hold, one
// that is no file the intent names (`moving`, `made`, `replaced`); where
// the disk numbers its files anew, one whose file is proven still where it
// came from, or, for a copy, whose hidden copy still stood (at a run's
// overwrite destination only while the file it set aside still stands
// under its backup name: once that left, the empty file may be it). Then, for a
// run's transfer, the entry stands only when the file at the destination
// is the run's own:
//  - the file `moving` names, no longer at the source (a rename; where the
//    disk numbers its files anew, nothing stands at the source): the entry
//    as the intent gave it;
//  - the file `made` names: kind copy while something stands at the source
//    (a copy, or a move cut short before its source went), with the copy's
//    inode and size; otherwise the move's kind (copyDelete for a plain
//    file);
//  - anything else (nothing, a file someone put there, a hard link to the
//    source): no entry, and a backup the intent announced that still holds
//    the replaced file gets the destination's name back when it is free.
// An entry that stands records the inode of the file found there as its
// destination_inode, and that file's birth time (none where the file system
// keeps none) as its destination_born_ns. An entry that stands keeps its backup while anything stands under the
// backup's name (else it is a plain rename). For an undo, the file the undo
// made at the source (`made`) is removed while the file it copies
// (`moving`) still stands where the undo takes it from (`taken_from`, else
// the destination) and the copy is still exactly as it was made (size and
// modification time), so the next undo moves the file again; with anything else there, a copy changed since (the user
// saved it in place), or either file or the copy's state unknown, both
// stay, and the next undo fails the entry, as its source is taken.
// Once the undo's file is back at the source (`moving` or `made` there)
// the step it was cut off in is finished: the backup that still holds
// `replaced` gets the destination's name back when it is free. An undo
// never gives an entry and removes nothing it did not make. Never deletes
// the only version of a file. A name the settling claims to put a file
// back is told to `claims` (rename_noreplace_os) first.
std::optional<JournalEntry> settle_intent(const TransferIntent& intent, FileSystem& fs = real_file_system(),
                                          ClaimWatch* claims = nullptr);

// Whether the undo step `intent` describes brought its file back: the file
// it moved (`moving`) or the one it made (`made`) stands at the entry's
// source, and the file it moved no longer stands where the undo takes it
// from (`taken_from`, else the destination). Thread-safe as far as the file
// system is.
bool undo_came_back(const TransferIntent& intent, FileSystem& fs = real_file_system());

}  // namespace ordanex
