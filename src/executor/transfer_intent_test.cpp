#include "executor/transfer_intent.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "executor/journal_checkpoint.hpp"
#include "fs/durable_copy.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;

const std::string kId = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";

SessionMeta meta_of(std::string id) {
  SessionMeta meta;
  meta.id = std::move(id);
  meta.created_at = "2026-03-05T14:00:00+01:00";
  meta.roots = {"/in"};
  meta.output_root = "/out";
  return meta;
}

TEST(TransferIntent, ALineReadsBackAsTheIntentItWasAndNothingElseReadsAsOne) {
  TransferIntent intent{JournalEntry{"/in/a b.txt", "/out/x/a b.txt", TransferKind::kCopy, 12, std::nullopt, true},
                        false, {"/out/x"}};
  intent.moving = FileId{2049, 131};
  intent.replaced = FileId{2049, 4000000000};
  const std::string line = intent_line(meta_of(kId), intent);
  ASSERT_TRUE(line.starts_with("> 2049 131 2049 4000000000 {") && line.ends_with("\n"));
  auto read = parse_intent_line(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->intent, intent);
  EXPECT_EQ(read->meta, meta_of(kId));

  // The file a copy made, with its size and time once whole, on a line of
  // its own; an older log's line tells the file alone.
  EXPECT_EQ(made_line(FileIdentity{2049, 7, 12, 1700000000, 5}), "@ 2049 7 12 1700000000000000005\n");
  EXPECT_EQ(parse_made_line("@ 2049 7 12 1700000000000000005"), (MadeFile{{2049, 7}, 12, 1700000000000000005}));
  EXPECT_EQ(parse_made_line("@ 2049 7 0 -1999999995"), (MadeFile{{2049, 7}, 0, -1999999995}));
  EXPECT_EQ(parse_made_line("@ 2049 7"), (MadeFile{{2049, 7}, std::nullopt, std::nullopt}));
  for (std::string_view other : {"@ 2049", "@ 2049 7 8", "@ 2049 7 8 x", "@ 2049 7 8 9 10", "@ x 7", "= 1 2"}) {
    EXPECT_FALSE(parse_made_line(other).has_value()) << other;
  }
  // An undo that takes its file from elsewhere tells the place on a line of
  // its own, written with the intent's.
  TransferIntent from_elsewhere{intent.entry, true};
  from_elsewhere.taken_from = "/out/moved \"on\"\nhere.txt";
  const std::string undo_lines = intent_line(meta_of(kId), from_elsewhere);
  const std::size_t second = undo_lines.find("\n^ ");
  ASSERT_NE(second, std::string::npos) << undo_lines;
  EXPECT_EQ(undo_lines.substr(second + 1), taken_from_line(*from_elsewhere.taken_from));
  EXPECT_EQ(parse_taken_from_line(std::string_view(undo_lines).substr(second + 1, undo_lines.size() - second - 2)),
            from_elsewhere.taken_from);
  for (std::string_view other : {"^ ", "^ \"a\" x", "^ 12", "@ 2049 7"}) {
    EXPECT_FALSE(parse_taken_from_line(other).has_value()) << other;
  }
  // An older log's intent carries no file: it reads, but proves nothing.
  const std::string older = "> " + line.substr(line.find('{'));
  auto old_read = parse_intent_line(std::string_view(older).substr(0, older.size() - 1));
  ASSERT_TRUE(old_read.has_value());
  EXPECT_FALSE(old_read->intent.moving.has_value());
  EXPECT_EQ(old_read->intent.entry, intent.entry);

  TransferIntent undo = intent;
  undo.undo = true;
  const std::string undo_line = intent_line(meta_of(kId), undo);
  EXPECT_TRUE(undo_line.starts_with("< "));
  EXPECT_EQ(parse_intent_line(std::string_view(undo_line).substr(0, undo_line.size() - 1))->intent, undo);

  for (std::string_view other : {std::string_view("0 0 {}"), std::string_view(line).substr(0, line.size() / 2),
                                 std::string_view("> not json")}) {
    EXPECT_FALSE(parse_intent_line(other).has_value()) << other;
  }
}

FileId id_at(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return file_id_of(info);
}

FileIdentity identity_at(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return identity_of(info);
}

MadeFile made_at(const std::filesystem::path& path) { return made_file_of(identity_at(path)); }

// Opens the file at `path` and saves it in place, as an editor that keeps
// the file does: the same inode, another content.
void save_in_place(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << " and what the user wrote since";
}

// What stands at the destination (or, for an undo, at the source) when
// recovery looks, and how it came there.
enum class There {
  kNothing,
  kMoved,     // the source file itself, renamed (the intent's `moving`)
  kMade,      // a file the transfer made (the intent's `made`)
  kMadeSaved,  // a file the transfer made, then opened and saved in place by the user
  kMadeOlder,  // a file the transfer made, told by an older log's line (the file alone)
  kStranger,  // a file someone else put there, with the same bytes
  kLink,      // a hard link to the source, which still stands
};

// How a transfer cut short may leave the disk, and what recovery makes of it.
struct SettleCase {
  const char* name;
  TransferKind kind;  // rename: a move; copy: a copy
  bool encrypted;
  bool undo;
  bool source_stands;  // a run's source (an undo's destination) still stands
  There there;
  bool partial;  // a partial copy stands beside the file being written
  std::optional<TransferKind> stands;
  const char* left;  // the two folders' listings afterwards
};

const SettleCase kSettleCases[] = {
    {"a move that happened", TransferKind::kRename, false, false, false, There::kMoved, false, TransferKind::kRename,
     "in: out:f"},
    {"a move that never started", TransferKind::kRename, false, false, true, There::kNothing, false, std::nullopt,
     "in:f out:"},
    {"a move whose source someone else removed, onto a file that stood there", TransferKind::kRename, false, false,
     false, There::kStranger, false, std::nullopt, "in: out:f"},
    {"a move refused by a file with the same bytes", TransferKind::kRename, false, false, true, There::kStranger, false,
     std::nullopt, "in:f out:f"},
    {"a move onto a hard link of its source", TransferKind::kRename, false, false, true, There::kLink, false,
     std::nullopt, "in:f out:f"},
    {"a move by copy, killed while copying", TransferKind::kRename, false, false, true, There::kNothing, true,
     std::nullopt, "in:f out:"},
    {"a move by copy, killed before the source went", TransferKind::kRename, false, false, true, There::kMade, false,
     TransferKind::kCopy, "in:f out:f"},
    {"a move by copy that ended", TransferKind::kRename, false, false, false, There::kMade, false,
     TransferKind::kCopyDelete, "in: out:f"},
    {"a copy that happened", TransferKind::kCopy, false, false, true, There::kMade, false, TransferKind::kCopy,
     "in:f out:f"},
    {"a copy killed while copying", TransferKind::kCopy, false, false, true, There::kNothing, true, std::nullopt,
     "in:f out:"},
    {"a copy whose source went meanwhile", TransferKind::kCopy, false, false, false, There::kMade, false,
     TransferKind::kCopy, "in: out:f"},
    {"a copy refused by a file with the same bytes", TransferKind::kCopy, false, false, true, There::kStranger, false,
     std::nullopt, "in:f out:f"},
    {"a vault file made, the source not yet gone", TransferKind::kRename, true, false, true, There::kMade, false,
     TransferKind::kCopy, "in:f out:f"},
    {"a vault file made, the source gone", TransferKind::kRename, true, false, false, There::kMade, false,
     TransferKind::kRename, "in: out:f"},
    {"an undo's move that happened", TransferKind::kRename, false, true, false, There::kMoved, false, std::nullopt,
     "in:f out:"},
    {"an undo's move killed while copying back", TransferKind::kRename, false, true, true, There::kNothing, true,
     std::nullopt, "in: out:f"},
    {"an undo's move killed before the destination went", TransferKind::kRename, false, true, true, There::kMade,
     false, std::nullopt, "in: out:f"},
    {"an undo that failed on a file with the same bytes at the source", TransferKind::kRename, false, true, true,
     There::kStranger, false, std::nullopt, "in:f out:f"},
    {"an undo of a vault file killed before it went", TransferKind::kRename, true, true, true, There::kMade, false,
     std::nullopt, "in: out:f"},
    // The copy back holds the user's work once they saved it: it stays, and
    // so does the file it came from (the next undo finds the source taken).
    {"an undo's move killed before the destination went, the copy saved since", TransferKind::kRename, false, true,
     true, There::kMadeSaved, false, std::nullopt, "in:f out:f"},
    {"an undo of a vault file killed before it went, the file saved since", TransferKind::kRename, true, true, true,
     There::kMadeSaved, false, std::nullopt, "in:f out:f"},
    {"an undo's move killed before the destination went, told by an older log", TransferKind::kRename, false, true,
     true, There::kMadeOlder, false, std::nullopt, "in:f out:f"},
};

TEST(TransferIntent, SettlingKeepsOnlyTheFileTheTransferItselfPlacedAndRemovesPartialCopies) {
  for (const SettleCase& c : kSettleCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "in");
    std::filesystem::create_directories(dir / "out");
    const auto source = dir / "in/f";
    const auto destination = dir / "out/f";
    // A run writes at the destination; an undo writes at the source.
    const auto from = c.undo ? destination : source;
    const auto to = c.undo ? source : destination;
    TransferIntent intent{JournalEntry{source.string(), destination.string(), c.kind, 1, std::nullopt, c.encrypted},
                          c.undo, {}};
    dir.write(from.lexically_relative(dir.path()).string(), "v");
    intent.moving = id_at(from);
    switch (c.there) {
      case There::kNothing:
        break;
      case There::kMoved:
        std::filesystem::rename(from, to);
        break;
      case There::kMade:
      case There::kMadeSaved:
        dir.write(to.lexically_relative(dir.path()).string(), "v");
        intent.made = made_at(to);
        if (c.there == There::kMadeSaved) save_in_place(to);
        break;
      case There::kMadeOlder:
        dir.write(to.lexically_relative(dir.path()).string(), "v");
        intent.made = MadeFile{id_at(to), std::nullopt, std::nullopt};
        break;
      case There::kStranger:
        dir.write(to.lexically_relative(dir.path()).string(), "v");
        break;
      case There::kLink:
        std::filesystem::create_hard_link(from, to);
        break;
    }
    if (!c.source_stands && std::filesystem::exists(from)) std::filesystem::remove(from);
    if (c.partial) dir.write((to.parent_path().filename() / partial_copy_name(to)).string(), "v");

    auto stands = settle_intent(intent);
    ASSERT_EQ(stands.has_value(), c.stands.has_value());
    if (stands) {
      EXPECT_EQ(stands->kind, *c.stands);
      EXPECT_EQ(stands->source_path, source.string());
      EXPECT_EQ(stands->destination_path, destination.string());
      EXPECT_EQ(stands->copy_inode, c.there == There::kMade && *c.stands == TransferKind::kCopy
                                        ? std::optional<std::uint64_t>(intent.made->id.inode)
                                        : std::nullopt);
      // The file that stands there is the one it records.
      EXPECT_EQ(stands->destination_inode, id_at(destination).inode);
      EXPECT_EQ(stands->destination_born_ns, real_file_system().lstat_born(destination)->born_ns);
      // A file the transfer made records the one it took (a later undo
      // follows it by that); a rename's is the file it left.
      const bool made = c.there == There::kMade || c.there == There::kMadeSaved || c.there == There::kMadeOlder;
      EXPECT_EQ(stands->source_inode, made && !c.encrypted ? std::optional<std::uint64_t>(intent.moving->inode)
                                                           : std::nullopt);
      EXPECT_EQ(stands->source_device, made && !c.encrypted ? std::optional<std::uint64_t>(intent.moving->device)
                                                            : std::nullopt);
    }
    const std::string left = "in:" + listing(dir / "in") + " out:" + listing(dir / "out");
    EXPECT_EQ(left, c.left);
  }
}

// Where links are refused, a transfer claims its name with an empty file of
// its own and renames its file over it; killed in between, it leaves that
// placeholder, noted in the log just before the claim. Recovery removes it,
// and nothing else: not the run's own (empty) file once renamed there, not
// a file with content, not an empty file at a name never claimed.
TEST(TransferIntent, SettlingRemovesTheEmptyPlaceholderAtANameClaimedAndNothingElse) {
  struct Case {
    const char* name;
    bool undo;
    const char* there;  // what stands at the claimed name: "" an empty file, else its content
    bool moved;         // the (empty) file the transfer carries is the one there
    bool claimed;       // the log noted the claim
    bool stands;
    const char* left;
  };
  const Case kCases[] = {
      {"a run's placeholder", false, "", false, true, false, "in:f out:"},
      {"an undo's placeholder", true, "", false, true, false, "in: out:f"},
      {"an empty file the run renamed over it", false, "", true, true, true, "in: out:f"},
      {"a file with content", false, "theirs", false, true, false, "in:f out:f"},
      {"an empty file at a name never claimed", false, "", false, false, false, "in:f out:f"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto source = dir / "in/f";
    const auto destination = dir / "out/f";
    const auto from = c.undo ? destination : source;
    const auto to = c.undo ? source : destination;
    std::filesystem::create_directories(dir / "in");
    std::filesystem::create_directories(dir / "out");
    dir.write(from.lexically_relative(dir.path()).string(), "");
    TransferIntent intent{JournalEntry{source.string(), destination.string(), TransferKind::kRename, 0, std::nullopt,
                                       false},
                          c.undo, {}};
    intent.moving = id_at(from);
    if (c.moved) {
      std::filesystem::rename(from, to);
    } else {
      dir.write(to.lexically_relative(dir.path()).string(), c.there);
    }
    if (c.claimed) intent.claimed.push_back(to.string());

    EXPECT_EQ(settle_intent(intent).has_value(), c.stands);
    EXPECT_EQ("in:" + listing(dir / "in") + " out:" + listing(dir / "out"), c.left);
  }
  // The claim's line reads back as the name it claimed.
  const std::string line = claimed_line("/out/a \"b\".txt");
  EXPECT_EQ(parse_claimed_line(std::string_view(line).substr(0, line.size() - 1)), "/out/a \"b\".txt");
  EXPECT_FALSE(parse_claimed_line("^ \"/out/a.txt\"").has_value());
}

// An overwrite sets the file at the destination aside under a backup name
// its intent announced; recovery keeps the backup with the entry, or gives
// it its name back when the transfer never took the place. An undo of the
// overwrite gives the backup its name back once the file went home; cut
// short just before that, recovery finishes the step.
enum class OverwriteStep {
  kSetAside,         // a run: the old file set aside, the move not yet made
  kMoved,            // a run: the move made too
  kUndoStarted,      // an undo: nothing done yet
  kUndoMovedBack,    // an undo: the file renamed back to its source
  kUndoCopiedBack,   // an undo: the file copied back and the destination removed
  kUndoCopyRemoved,  // an undo of a copy: the copy removed
  kUndoNameTaken,    // an undo: the file back, and a new file saved at the destination meanwhile
  kUndoBackupBack,   // an undo: the file copied back, the destination removed, the backup back
};

struct OverwriteCase {
  const char* name;
  OverwriteStep step;
  bool stands;       // recovery gives the run's entry
  const char* left;  // the two folders' listings afterwards
};

const OverwriteCase kOverwriteCases[] = {
    {"a run killed after the old file was set aside", OverwriteStep::kSetAside, false, "in:f out:f"},
    {"a run killed after the move", OverwriteStep::kMoved, true, "in: out:f,f.replaced-20260305140000"},
    {"an undo killed before it moved anything", OverwriteStep::kUndoStarted, false,
     "in: out:f,f.replaced-20260305140000"},
    {"an undo killed after the rename back", OverwriteStep::kUndoMovedBack, false, "in:f out:f"},
    {"an undo killed after the copy back", OverwriteStep::kUndoCopiedBack, false, "in:f out:f"},
    {"an undo of a copy killed after the copy went: the next undo returns the backup",
     OverwriteStep::kUndoCopyRemoved, false, "in:f out:f.replaced-20260305140000"},
    {"an undo killed after the rename back, the name taken since", OverwriteStep::kUndoNameTaken, false,
     "in:f out:f,f.replaced-20260305140000"},
    {"an undo killed after the copy back and the backup's return", OverwriteStep::kUndoBackupBack, false,
     "in:f out:f"},
};

TEST(TransferIntent, AnOverwriteOrItsUndoCutShortGetsItsBackupRecordedOrPutBack) {
  for (const OverwriteCase& c : kOverwriteCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto source = dir.write("in/f", "new");
    const auto destination = dir.write("out/f", "old");
    const auto backup = dir / "out/f.replaced-20260305140000";
    const bool copy = c.step == OverwriteStep::kUndoCopyRemoved;
    TransferIntent intent{JournalEntry{source.string(), destination.string(),
                                       copy ? TransferKind::kCopy : TransferKind::kOverwrite, 3, backup.string(),
                                       false}};
    intent.moving = id_at(source);
    intent.replaced = id_at(destination);
    // A move's intent knows the inode its file keeps.
    intent.entry.destination_inode = intent.moving->inode;
    intent.entry.destination_born_ns = real_file_system().lstat_born(source)->born_ns;
    std::filesystem::rename(destination, backup);
    if (c.step != OverwriteStep::kSetAside) {
      if (copy) {
        std::filesystem::copy_file(source, destination);
      } else {
        std::filesystem::rename(source, destination);
      }
    }
    if (c.step >= OverwriteStep::kUndoStarted) {
      // The undo's intent, as the undo worker writes it.
      intent.undo = true;
      intent.moving = id_at(destination);
      intent.replaced = id_at(backup);
    }
    switch (c.step) {
      case OverwriteStep::kUndoMovedBack:
        std::filesystem::rename(destination, source);
        break;
      case OverwriteStep::kUndoNameTaken:
        std::filesystem::rename(destination, source);
        dir.write("out/f", "saved since");
        break;
      case OverwriteStep::kUndoCopiedBack:
      case OverwriteStep::kUndoBackupBack:
        std::filesystem::copy_file(destination, source);
        intent.made = made_at(source);
        std::filesystem::remove(destination);
        if (c.step == OverwriteStep::kUndoBackupBack) std::filesystem::rename(backup, destination);
        break;
      case OverwriteStep::kUndoCopyRemoved:
        std::filesystem::remove(destination);
        break;
      default:
        break;
    }

    auto stands = settle_intent(intent);
    EXPECT_EQ(stands.has_value(), c.stands);
    if (stands) {
      // With the size and time of the file it found left there.
      EXPECT_TRUE(stands->destination_size && stands->destination_modified_ns);
      stands->destination_size.reset();
      stands->destination_modified_ns.reset();
      EXPECT_EQ(*stands, intent.entry);
    }
    EXPECT_EQ("in:" + listing(dir / "in") + " out:" + listing(dir / "out"), c.left);
    // Neither file is ever lost: the one set aside under its own name or
    // its backup's, the one moved under its source's name or at the
    // destination.
    const std::string old = std::filesystem::exists(backup) ? dir.read("out/f.replaced-20260305140000")
                                                            : dir.read("out/f");
    EXPECT_EQ(old, "old");
    EXPECT_EQ(std::filesystem::exists(source) ? dir.read("in/f") : dir.read("out/f"), "new");
  }
}

// An older log tells the file an overwrite set aside by its number alone.
// On a disk that numbers its files anew that number proves nothing, yet a
// run cut short after it set the file aside, before it took the place,
// still gives the file under the backup name it announced its name back,
// whether the disk was plugged in again since or not.
TEST(TransferIntent, AnOlderLogsOverwriteCutShortOnAStickGivesTheSetAsideFileItsNameBack) {
  for (const bool replugged : {false, true}) {
    SCOPED_TRACE(replugged ? "plugged in again" : "still mounted");
    testing::TempDir dir;
    FaultyFileSystem stick;
    stick.number_anew_under(dir.path());
    const auto source = dir.write("in/f", "new");
    const auto destination = dir.write("out/f", "old");
    const auto backup = dir / "out/f.replaced-20260305140000";
    TransferIntent intent{
        JournalEntry{source.string(), destination.string(), TransferKind::kOverwrite, 3, backup.string(), false}};
    intent.moving = file_id_of(*stick.lstat(source));
    intent.replaced = file_id_of(*stick.lstat(destination));
    ASSERT_TRUE(stick.rename(destination, backup, RenameMode::kReplace));
    if (replugged) stick.replug();

    EXPECT_FALSE(settle_intent(intent, stick).has_value());
    EXPECT_EQ("in:" + listing(dir / "in") + " out:" + listing(dir / "out"), "in:f out:f");
    EXPECT_EQ(dir.read("out/f"), "old");
    EXPECT_EQ(dir.read("in/f"), "new");
  }
}

TEST(TransferIntent, RecoveryAddsTheEntryOfTheTransferARunDiedInAndItsFolders) {
  testing::TempDir dir;
  const auto sessions = dir / "sessions";
  std::filesystem::create_directories(sessions);
  const auto moved = dir.write("out/d/f", "v");
  const auto copied_from = dir.write("in/g", "w");
  const auto copied_to = dir.write("out/d/g", "w");
  SessionJournal journal;
  journal.meta = meta_of(kId);
  journal.entries.push_back(JournalEntry{(dir / "in/f").string(), moved.string(), TransferKind::kRename, 1,
                                         std::nullopt, false});
  // The first file's intent and entry, then the second's intent only: the
  // run died while copying it (a move by copy, cut before the source went).
  std::string log = intent_line(journal.meta, TransferIntent{journal.entries[0], false, {(dir / "out/d").string()}});
  log += "0 0 ";
  append_compact_journal(log, journal.meta, journal.entries, std::vector<std::string>{(dir / "out/d").string()});
  log += "\n";
  const JournalEntry second{copied_from.string(), copied_to.string(), TransferKind::kRename, 1, std::nullopt, false};
  log += intent_line(journal.meta, TransferIntent{second, false, {}});
  log += made_line(identity_at(copied_to));
  dir.write("sessions/" + kId + ".pending", log);

  EXPECT_EQ(recover_interrupted_journals(sessions), 1u);
  auto saved = load_session_journal(sessions, kId);
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->entries.size(), 2u);
  EXPECT_EQ(saved->entries[1].kind, TransferKind::kCopy);  // undo removes the copy, the source stays
  EXPECT_EQ(saved->meta.file_count, 2u);
  EXPECT_EQ(saved->created_dirs, std::vector<std::string>{(dir / "out/d").string()});
  EXPECT_EQ(listing(sessions), kId + ".json");
}

TEST(TransferIntent, ARunThatDiedInItsFirstTransferLeavesNoJournalAndNoFolderOfItsOwn) {
  testing::TempDir dir;
  const auto sessions = dir / "sessions";
  const auto source = dir.write("in/f", "v");
  std::filesystem::create_directories(dir / "out/d");
  dir.write("out/d/" + partial_copy_name(dir / "out/d/f"), "v");
  const JournalEntry entry{source.string(), (dir / "out/d/f").string(), TransferKind::kRename, 1, std::nullopt, false};
  dir.write("sessions/" + kId + ".pending",
            intent_line(meta_of(kId), TransferIntent{entry, false, {(dir / "out").string(), (dir / "out/d").string()}}));

  EXPECT_EQ(recover_interrupted_journals(sessions), 0u);
  EXPECT_EQ(listing(sessions), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  EXPECT_TRUE(std::filesystem::exists(source));
}

}  // namespace
}  // namespace ordanex
