#include "fs/file_identity.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace ordanex {
namespace {

EntryStatus seen(std::uint64_t inode, std::optional<std::int64_t> born_ns, std::uint64_t size, std::int64_t mtime_ns,
                 mode_t type = S_IFREG) {
  EntryStatus here;
  here.info.st_dev = 7;
  here.info.st_ino = static_cast<ino_t>(inode);
  here.info.st_mode = type | 0644;
  here.info.st_size = static_cast<off_t>(size);
  here.info.st_mtim = {static_cast<time_t>(mtime_ns / 1'000'000'000), static_cast<long>(mtime_ns % 1'000'000'000)};
  here.born_ns = born_ns;
  return here;
}

// One proof for every check: the number where numbers hold, the size and
// time (and the bytes where the record read them) where the disk hands its
// numbers again; a number there neither proves nor refutes.
TEST(FileIdentity, AFileIsTheRecordedOneByItsNumberWhereNumbersHoldAndByItsSizeAndTimeWhereTheyAreHandedAgain) {
  const RecordedFile recorded{.inode = 5, .device = 7, .born_ns = 100, .size = 4, .modified_ns = 3'000'000'001};
  const struct {
    const char* name;
    EntryStatus here;
    Numbering numbering;
    bool bytes_alike;
    bool proven;
  } kCases[] = {
      {"same number and birth", seen(5, 100, 9, 1), Numbering::kStable, true, true},
      {"same number, no birth told", seen(5, std::nullopt, 9, 1), Numbering::kStable, true, true},
      {"same number, another birth (a freed number)", seen(5, 200, 4, 3'000'000'001), Numbering::kStable, true, false},
      {"another number, same size and time", seen(6, 100, 4, 3'000'000'001), Numbering::kStable, true, false},
      {"renumbered: another number, same size and time", seen(2, std::nullopt, 4, 3'000'000'001), Numbering::kAnew,
       true, true},
      {"renumbered: the recorded number on another file", seen(5, std::nullopt, 0, 9), Numbering::kAnew, true, false},
      {"renumbered: same size and time, other bytes", seen(5, std::nullopt, 4, 3'000'000'001), Numbering::kAnew,
       false, false},
      {"renumbered: a folder of that size and time", seen(2, std::nullopt, 4, 3'000'000'001, S_IFDIR),
       Numbering::kAnew, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_recorded_file(c.here, recorded, c.numbering, [&] { return c.bytes_alike; }), c.proven);
  }
  // A record without the facts a disk goes by proves nothing there.
  EXPECT_FALSE(is_recorded_file(seen(5, 100, 4, 3'000'000'001), RecordedFile{.inode = 5}, Numbering::kAnew));
  EXPECT_FALSE(is_recorded_file(seen(5, 100, 4, 3'000'000'001), RecordedFile{.size = 4, .modified_ns = 3'000'000'001},
                                Numbering::kStable));
  EXPECT_TRUE(is_recorded_file(seen(5, 100, 4, 3'000'000'001), RecordedFile{.inode = 5}, Numbering::kStable));
}

}  // namespace
}  // namespace ordanex
