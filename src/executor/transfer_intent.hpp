#pragma once
// The intent a run writes to its pending log just before each transfer
// ("about to move S to D"), and how recovery settles an intent whose outcome
// the run never recorded because its process died during the transfer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// One transfer about to start: the journal entry it makes when it ends well
// (kind rename for a move, copy for a copy; size and encrypted as planned),
// or, for an undo, the entry whose destination goes back to its source.
struct TransferIntent {
  JournalEntry entry;
  bool undo = false;
  // Folders the run created for this transfer and has not recorded yet:
  // recovery records them, whatever became of the transfer.
  std::vector<std::string> created_dirs;

  bool operator==(const TransferIntent&) const = default;
};

// The pending log line of `intent` in the session `meta` describes:
// "> {journal}\n" (a run's transfer) or "< {journal}\n" (an undo's), the
// journal holding `meta`, the intent's entry and its created folders. Pure.
std::string intent_line(const SessionMeta& meta, const TransferIntent& intent);

// An intent line (without its line break) read back; none for a line that
// intent_line did not write (also a torn or damaged one). Pure.
struct LoggedIntent {
  SessionMeta meta;
  TransferIntent intent;
};
std::optional<LoggedIntent> parse_intent_line(std::string_view line);

// Settles an intent whose transfer may have been cut short, from what
// stands on disk. First the hidden partial copies the transfer may have
// left beside the file it writes are removed. Then, for a run's transfer:
//  - the destination stands and the source is gone (a move): the entry
//    stands as the intent gave it;
//  - both stand and hold the same bytes (a copy, or a move cut short
//    between its copy and the deletion of the source): the entry stands as
//    a copy, so an undo removes the copy; a vault file cannot be compared
//    without its password and stands as an encrypted copy, which an undo
//    removes only once it opens to the source's content;
//  - anything else: no entry (the transfer never happened or failed).
// For an undo's move that was cut short after its copy stood at the source
// and before the destination went, the undo's own copy is removed when it
// holds the destination's bytes, so the next undo moves the file again; an
// undo never gives an entry. Gives the entry that stands. Never deletes the
// only version of a file.
std::optional<JournalEntry> settle_intent(const TransferIntent& intent, FileSystem& fs = real_file_system());

}  // namespace ordanex
