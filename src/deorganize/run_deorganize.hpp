#pragma once
// Deorganize: every regular file inside a subfolder of a root, at any depth,
// moves up into that root; the subfolders left empty go; the run is kept as
// a session journal that undo plays back.

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>

#include "analysis/event_sink.hpp"
#include "base/app_error.hpp"
#include "base/time.hpp"
#include "deorganize/deorganize_records.hpp"
#include "fs/file_system.hpp"
#include "fs/own_folders.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

struct DeorganizeRun {
  DeorganizeSummary summary;
  SessionJournal journal;
  // Where the journal was saved; none when the run moved nothing.
  std::optional<std::filesystem::path> journal_path;
  // The final save failed (already logged as ERROR "failed to save deorganize
  // session journal" {error}); the summary stands all the same.
  std::optional<AppError> save_error;
};

// Deorganizes `roots` (in the given order) and keeps its journal in
// `sessions_dir`.
//  - Checks first, before any line: no root gives InvalidInput "No folder
//    specified for deorganizing"; a root that is not an absolute path, or
//    whose metadata cannot be read, gives PathNotFound; one that is not a
//    folder, or is a symbolic link (its files live elsewhere),
//    NotADirectory; one that is one of `own_folders` or lies inside one,
//    InvalidInput naming it (own_folder_error). Nothing is touched.
//  - Roots that overlap are deorganized once: a root given again in another
//    spelling (a trailing slash, "..", a link), or lying inside a root
//    whose walk enters it, is left to that walk with one info line ("'{root}'
//    is the same folder as '{other}': deorganized once", "'{root}' lies
//    inside '{other}': its files move up into '{other}'"). The outermost
//    folder chosen takes every file below it, whatever the order given.
//    The summary's root folder and the journal's roots name the folders
//    deorganized, in the order given; a spelling with "." or ".." parts or
//    doubled slashes is gone by in its plain form, or where it really leads
//    when that form is another folder or a link (plain_spelling).
//  - Scans every root before moving anything (scan_root, which leaves the
//    own folders out at any depth; a cancellation
//    here fails with Cancelled), gives each nested file its final name in
//    its root (claim_free_name against the root's existing names, any case)
//    and then moves the files in plan order with a no-replace rename (a
//    durable copy, deleting the source only while it is unchanged, across
//    file systems). A file that appears at a target meanwhile is never
//    replaced: the file takes the next free numbered name.
//  - A cancellation while moving stops the moves; clean-up, summary and
//    journal follow with `cancelled` true. So does a journal that cannot be
//    written (the intent before a move, or the checkpoint after it), with
//    the summary's journal_error saying so.
//  - Removes the emptied subfolders, longest path first, and lists each in
//    the journal's removed folders with its mode, for undo to make again.
//  - The journal is saved after the first move, then at most once a second
//    and at the end (JournalCheckpoint), so a run that dies leaves a journal
//    of what it moved; a run that ends by an exception saves it whole
//    before the exception goes on. A run that moved nothing saves none.
// Sends every live log line as "quorvane://deorganize-log" and throttled
// "deorganize" progress per file; the caller sends the first "deorganize"
// report (0, no total) before and "done" after. Logs under
// quorvane_lib::features::deorganize. Run it on a worker thread.
Result<DeorganizeRun> run_deorganize(const std::vector<std::filesystem::path>& roots,
                                     const std::filesystem::path& sessions_dir, const std::atomic<bool>& cancel,
                                     EventSink& events, FileSystem& fs = real_file_system(),
                                     const Clock& clock = system_clock(), const OwnFolders& own_folders = OwnFolders());

}  // namespace ordanex
