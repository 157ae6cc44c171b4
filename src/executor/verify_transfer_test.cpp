/*
 * Drives verify_planned_item through a table of cases. Each case names what make builds at the
 * source and destination paths in a fresh temporary directory, the plan's size and sealing, the
 * hash settings, and the exact failure expected, or none. Cases with a vault destination are
 * skipped when vault files cannot be made. A second test seals a destination correctly and checks
 * that a missing or wrong password still yields VERIFY_HASH.
 */
#include "executor/verify_transfer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "executor/executor_test_support.hpp"
#include "testing/temp_dir.hpp"
#include "vault/vault_file.hpp"

namespace ordanex {
namespace {

using executor_testing::plan_item;
using executor_testing::test_password;

// What stands at a path before the check.
enum class Entry { kNothing, kFile, kFifo, kDanglingLink, kVault };

// Setup for one path; an empty Side leaves the path absent, which stands for a moved-away source
// or a missing destination.
struct Side {
  Entry entry = Entry::kNothing;
  std::string content;  // for kFile, and the plain content of kVault
};

struct VerifyCase {
  const char* name;
  Side source;
  Side destination;
  std::uint64_t planned_size;
  // Passed both to plan_item and to verify_planned_item, which adds the vault overhead to the
  // expected size.
  bool sealed;
  bool full_hash;
  DuplicateHashMode mode;
  // When null the check must pass; otherwise code and message must match the returned failure
  // exactly.
  const char* code;  // nullptr: passes
  const char* message;
};

// Cases append one differing byte after these 8 MiB; the partial mode is expected not to see it
// and the full mode to catch it.
const std::string kEightMiB(8 * 1024 * 1024, 'x');

// With an empty source the hash step is skipped, so the first case passes despite full_hash. A
// dangling link passes lstat but fails stat with ENOENT. FIFOs report size 0, so a planned size of
// 0 lets those cases reach hashing, where a FIFO side yields no digest. Sealing 5 bytes gives 49
// on disk.
const VerifyCase kCases[] = {
    {"a moved file of the planned size",
     {},
     {Entry::kFile, "hello"},
     5,
     false,
     true,
     DuplicateHashMode::kFull,
     nullptr,
     nullptr},
    {"nothing at the destination",
     {Entry::kFile, "hello"},
     {},
     5,
     false,
     false,
     DuplicateHashMode::kPartial,
     "VERIFY_MISSING",
     "Destination file missing after transfer"},
    {"a link to nothing at the destination",
     {},
     {Entry::kDanglingLink, ""},
     5,
     false,
     false,
     DuplicateHashMode::kPartial,
     "VERIFY_IO",
     "No such file or directory (os error 2)"},
    {"another size",
     {},
     {Entry::kFile, "hey"},
     5,
     false,
     false,
     DuplicateHashMode::kPartial,
     "VERIFY_SIZE",
     "Size mismatch: expected 5 bytes, found 3"},
    {"a copy with the same content",
     {Entry::kFile, "hello"},
     {Entry::kFile, "hello"},
     5,
     false,
     true,
     DuplicateHashMode::kPartial,
     nullptr,
     nullptr},
    {"a copy with other content of the same size",
     {Entry::kFile, "hello"},
     {Entry::kFile, "jello"},
     5,
     false,
     true,
     DuplicateHashMode::kPartial,
     "VERIFY_HASH",
     "Content hash mismatch after transfer"},
    {"other content is not looked at without the full check",
     {Entry::kFile, "hello"},
     {Entry::kFile, "jello"},
     5,
     false,
     false,
     DuplicateHashMode::kFull,
     nullptr,
     nullptr},
    {"a difference past 8 MiB passes the partial hash",
     {Entry::kFile, kEightMiB + "a"},
     {Entry::kFile, kEightMiB + "b"},
     kEightMiB.size() + 1,
     false,
     true,
     DuplicateHashMode::kPartial,
     nullptr,
     nullptr},
    {"a difference past 8 MiB fails the full hash",
     {Entry::kFile, kEightMiB + "a"},
     {Entry::kFile, kEightMiB + "b"},
     kEightMiB.size() + 1,
     false,
     true,
     DuplicateHashMode::kFull,
     "VERIFY_HASH",
     "Content hash mismatch after transfer"},
    {"neither side readable counts as verified",
     {Entry::kFifo, ""},
     {Entry::kFifo, ""},
     0,
     false,
     true,
     DuplicateHashMode::kPartial,
     nullptr,
     nullptr},
    {"only one side readable is a mismatch",
     {Entry::kFile, ""},
     {Entry::kFifo, ""},
     0,
     false,
     true,
     DuplicateHashMode::kPartial,
     "VERIFY_HASH",
     "Content hash mismatch after transfer"},
    {"a vault file is 44 bytes longer than its plan",
     {Entry::kFile, "hello"},
     {Entry::kVault, "hello"},
     5,
     true,
     false,
     DuplicateHashMode::kPartial,
     nullptr,
     nullptr},
    {"a vault file's content is compared decrypted",
     {Entry::kFile, "hello"},
     {Entry::kVault, "hello"},
     5,
     true,
     true,
     DuplicateHashMode::kPartial,
     nullptr,
     nullptr},
    {"a vault file of other content fails the hash",
     {Entry::kFile, "hello"},
     {Entry::kVault, "jello"},
     5,
     true,
     true,
     DuplicateHashMode::kPartial,
     "VERIFY_HASH",
     "Content hash mismatch after transfer"},
    {"a vault file checked as a plain file has the wrong size",
     {},
     {Entry::kVault, "hello"},
     5,
     false,
     false,
     DuplicateHashMode::kPartial,
     "VERIFY_SIZE",
     "Size mismatch: expected 5 bytes, found 49"},
    {"a plain file where a vault file belongs is short",
     {},
     {Entry::kFile, "hello"},
     5,
     true,
     false,
     DuplicateHashMode::kPartial,
     "VERIFY_SIZE",
     "Size mismatch: expected 49 bytes, found 5"},
};

// Builds the entry a Side describes at dir/name; the ASSERT macros return only from make, so a
// setup failure is recorded and the case still runs.
void make(const testing::TempDir& dir, const std::string& name, const Side& side) {
  const auto path = dir / name;
  switch (side.entry) {
    case Entry::kNothing: return;
    case Entry::kFile: dir.write(name, side.content); return;
    case Entry::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); return;
    case Entry::kDanglingLink: std::filesystem::create_symlink(dir / "nowhere", path); return;
    case Entry::kVault: {
      // Encrypts a plain copy with test_password, the password later given to the check, then
      // removes the copy so only the vault file remains.
      const auto plain = dir.write("plain-" + name, side.content);
      ASSERT_TRUE(encrypt_file_to_vault(plain, path, test_password()).has_value());
      std::filesystem::remove(plain);
      return;
    }
  }
}

TEST(VerifyPlannedItem, ChecksPresenceSizeAndContent) {
  testing::TempDir probe;
  // Probed once so that each vault case can be skipped without failing.
  const bool vault = executor_testing::vault_available(probe.path());
  for (const VerifyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    if ((c.destination.entry == Entry::kVault) && !vault) continue;
    // A fresh directory per case keeps one case's entries from leaking into the next.
    testing::TempDir dir;
    make(dir, "source", c.source);
    make(dir, "destination", c.destination);
    AppSettings settings = default_settings();
    settings.verify_full_hash = c.full_hash;
    settings.duplicate_hash_mode = c.mode;
    const PlanItem item = plan_item(dir / "source", dir / "destination", c.planned_size, c.sealed);
    const auto failure = verify_planned_item(item, c.sealed, settings, test_password());
    if (c.code == nullptr) {
      // The streamed detail is evaluated only when the expectation fails, that is when failure
      // holds a value.
      EXPECT_FALSE(failure.has_value()) << failure->code << " " << failure->message;
      continue;
    }
    ASSERT_TRUE(failure.has_value());
    // Comparing the whole OperationFailure also checks that both paths come back unchanged.
    EXPECT_EQ(*failure, (OperationFailure{item.source_path, item.destination_path, c.code, c.message}));
  }
}

// A correctly sealed destination whose content cannot be decrypted yields no digest while the
// source hashes, so it fails as a mismatch.
TEST(VerifyPlannedItem, AVaultFileThatCannotBeOpenedFailsTheHash) {
  testing::TempDir dir;
  if (!executor_testing::vault_available(dir / "probe")) GTEST_SKIP() << "vault files not available";
  make(dir, "source", {Entry::kFile, "hello"});
  make(dir, "destination", {Entry::kVault, "hello"});
  AppSettings settings = default_settings();
  settings.verify_full_hash = true;
  const PlanItem item = plan_item(dir / "source", dir / "destination", 5, true);
  for (const std::optional<SecretText>& password : {std::optional<SecretText>(), std::optional(SecretText("wrong"))}) {
    const auto failure = verify_planned_item(item, true, settings, password);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, "VERIFY_HASH");
  }
}

}  // namespace
}  // namespace ordanex
