#include "executor/transfer_intent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "executor/journal_checkpoint.hpp"
#include "fs/durable_copy.hpp"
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
  const TransferIntent intent{JournalEntry{"/in/a b.txt", "/out/x/a b.txt", TransferKind::kCopy, 12, std::nullopt, true},
                              false, {"/out/x"}};
  const std::string line = intent_line(meta_of(kId), intent);
  ASSERT_TRUE(line.starts_with("> ") && line.ends_with("\n"));
  auto read = parse_intent_line(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->intent, intent);
  EXPECT_EQ(read->meta, meta_of(kId));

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

// How a transfer cut short may leave the disk, and what recovery makes of it.
struct SettleCase {
  const char* name;
  TransferKind kind;  // rename: a move; copy: a copy
  bool encrypted;
  bool undo;
  const char* source;       // content at the source, null: none
  const char* destination;  // content at the destination, null: none
  bool partial;             // a partial copy stands beside the file being written
  std::optional<TransferKind> stands;
  const char* left;  // the two folders' listings afterwards
};

const SettleCase kSettleCases[] = {
    {"a move that happened", TransferKind::kRename, false, false, nullptr, "v", false, TransferKind::kRename, "in: out:f"},
    {"a move that never started", TransferKind::kRename, false, false, "v", nullptr, false, std::nullopt, "in:f out:"},
    {"a move by copy, killed while copying", TransferKind::kRename, false, false, "v", nullptr, true, std::nullopt,
     "in:f out:"},
    {"a move by copy, killed before the source went", TransferKind::kRename, false, false, "v", "v", false,
     TransferKind::kCopy, "in:f out:f"},
    {"a move onto a file that was there", TransferKind::kRename, false, false, "v", "w", false, std::nullopt,
     "in:f out:f"},
    {"a copy that happened", TransferKind::kCopy, false, false, "v", "v", false, TransferKind::kCopy, "in:f out:f"},
    {"a copy killed while copying", TransferKind::kCopy, false, false, "v", nullptr, true, std::nullopt, "in:f out:"},
    {"a copy whose source went meanwhile", TransferKind::kCopy, false, false, nullptr, "v", false, std::nullopt,
     "in: out:f"},
    {"a vault file made, the source not yet gone", TransferKind::kRename, true, false, "v", "sealed", false,
     TransferKind::kCopy, "in:f out:f"},
    {"an undo's move that happened", TransferKind::kRename, false, true, "v", nullptr, false, std::nullopt, "in:f out:"},
    {"an undo's move killed while copying back", TransferKind::kRename, false, true, nullptr, "v", true, std::nullopt,
     "in: out:f"},
    {"an undo's move killed before the destination went", TransferKind::kRename, false, true, "v", "v", false,
     std::nullopt, "in: out:f"},
    {"an undo of a vault file killed before it went", TransferKind::kRename, true, true, "v", "sealed", false,
     std::nullopt, "in:f out:f"},
};

TEST(TransferIntent, SettlingTakesWhatStandsOnDiskAndRemovesPartialCopies) {
  for (const SettleCase& c : kSettleCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "in");
    std::filesystem::create_directories(dir / "out");
    const auto source = dir / "in/f";
    const auto destination = dir / "out/f";
    if (c.source != nullptr) dir.write("in/f", c.source);
    if (c.destination != nullptr) dir.write("out/f", c.destination);
    const auto written = c.undo ? source : destination;
    if (c.partial) {
      dir.write((written.parent_path().filename() / partial_copy_name(written)).string(), "v");
    }
    JournalEntry entry{source.string(), destination.string(), c.kind, 1, std::nullopt, c.encrypted};
    auto stands = settle_intent(TransferIntent{entry, c.undo, {}});
    ASSERT_EQ(stands.has_value(), c.stands.has_value());
    if (stands) {
      entry.kind = *c.stands;
      EXPECT_EQ(*stands, entry);
    }
    const std::string left = "in:" + listing(dir / "in") + " out:" + listing(dir / "out");
    EXPECT_EQ(left, c.left);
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
