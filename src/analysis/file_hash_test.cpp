#include "analysis/file_hash.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <span>
#include <string>
#include <string_view>

#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// The digest of bytes in memory, by OpenSSL's one-shot call.
std::string reference_hex(const std::string& bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest_hex(digest);
}

// Bytes that differ from one 64 KiB block to the next, so a skipped or
// repeated block changes the digest.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 65536) & 0xff);
  return bytes;
}

TEST(HashFile, KnownDigests) {
  TempDir dir;
  EXPECT_EQ(hash_file(dir.write("abc", "abc"), true),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash_file(dir.write("empty", ""), false),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Fed a run at a time, as a copy reads: the digest of all of it; never fed,
// the digest of nothing; a finished stream gives none again.
TEST(DigestStream, GivesTheDigestOfEverythingFedInOrder) {
  const std::string bytes = patterned(200 * 1024 + 3);
  const auto as_bytes = [](std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); };
  for (const std::size_t run : {std::size_t{1000}, std::size_t{65536}, bytes.size()}) {
    SCOPED_TRACE(run);
    DigestStream stream;
    for (std::size_t at = 0; at < bytes.size(); at += run) {
      stream.add(as_bytes(std::string_view(bytes).substr(at, run)));
    }
    const auto digest = stream.finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest_hex(*digest), reference_hex(bytes));
    EXPECT_FALSE(stream.finish());
  }
  DigestStream nothing;
  const auto empty = nothing.finish();
  ASSERT_TRUE(empty);
  EXPECT_EQ(digest_hex(*empty), reference_hex(""));
}

TEST(HashFile, PartialModeStopsAtEightMiB) {
  constexpr std::size_t k8MiB = kPartialHashBytes;
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t partial_covers;  // bytes the partial digest must cover
  };
  const Case kCases[] = {
      {"spans several buffers", 3 * 65536 + 7, 3 * 65536 + 7},
      {"one byte short of 8 MiB", k8MiB - 1, k8MiB - 1},
      {"exactly 8 MiB: both modes agree", k8MiB, k8MiB},
      {"one byte over 8 MiB", k8MiB + 1, k8MiB},
      {"well over 8 MiB", k8MiB + 100000, k8MiB},
  };
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = patterned(c.size);
    const auto path = dir.write("file", bytes);
    EXPECT_EQ(hash_file(path, true), reference_hex(bytes));
    EXPECT_EQ(hash_file(path, false), reference_hex(bytes.substr(0, c.partial_covers)));
  }
}

TEST(HashFile, GivesNoneForWhatIsNotAReadableRegularFile) {
  TempDir dir;
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO without a writer would block a plain open forever.
  EXPECT_EQ(hash_file(fifo, true), std::nullopt);
  EXPECT_EQ(hash_file(dir.path(), true), std::nullopt);
  EXPECT_EQ(hash_file(dir / "missing", false), std::nullopt);

  const auto file = dir.write("data", patterned(200000));
  FaultyFileSystem fs;
  fs.fail_nth(FsOp::kRead, 2, EIO);  // the second block
  EXPECT_EQ(hash_file(file, true, fs), std::nullopt);
  fs.clear();
  fs.fail_nth(FsOp::kOpen, 1, EACCES);
  EXPECT_EQ(hash_file(file, true, fs), std::nullopt);
  fs.clear();
  EXPECT_EQ(hash_file(file, true, fs), hash_file(file, true));
}

// The size the opened file reports ends the reading: a file read to that
// size costs no read that only finds the end, whatever its size against the
// 64 KiB buffer.
TEST(HashFile, TheReportedSizeEndsTheReading) {
  struct Case {
    const char* name;
    std::size_t size;
    int reads;
  };
  const Case kCases[] = {
      {"empty: one read finds nothing", 0, 1},    {"one byte", 1, 1},
      {"one byte short of the buffer", 65535, 1}, {"exactly the buffer", 65536, 1},
      {"one byte past the buffer", 65537, 2},     {"several buffers and a part", 3 * 65536 + 7, 4},
  };
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = patterned(c.size);
    const auto path = dir.write("file", bytes);
    FaultyFileSystem fs;
    EXPECT_EQ(hash_file(path, true, fs), reference_hex(bytes));
    EXPECT_EQ(fs.calls(FsOp::kRead), c.reads);
  }
}

// A file that grows or shrinks after it was opened gives the digest of all
// it holds when read, never of the part its size on opening promised.
TEST(HashFile, AFileChangingAfterItWasOpenedIsReadToItsRealEnd) {
  struct Case {
    const char* name;
    std::size_t size_on_open;
    std::size_t size_when_read;
    int before_read;  // the change happens right before this read (1-based)
  };
  const Case kCases[] = {
      {"grew by one byte", 100, 101, 1},
      {"grew by many buffers", 100, 300000, 1},
      {"grew by one byte from a whole buffer", 65536, 65537, 1},
      {"grew right before the read that reaches its size", 200000, 200001, 4},
      {"shrank", 100, 40, 1},
      {"shrank to nothing", 100, 0, 1},
      {"shrank while being read", 200000, 70000, 2},
  };
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string now = patterned(std::max(c.size_on_open, c.size_when_read));
    const auto path = dir.write("file", now.substr(0, c.size_on_open));
    for (const bool full : {true, false}) {
      dir.write("file", now.substr(0, c.size_on_open));
      FaultyFileSystem fs;
      fs.add_rule(FaultRule{.op = FsOp::kRead, .skip = c.before_read - 1, .before = [&](const FsCall&) {
                              dir.write("file", now.substr(0, c.size_when_read));
                            }});
      EXPECT_EQ(hash_file(path, full, fs), reference_hex(now.substr(0, c.size_when_read)));
    }
  }
}

}  // namespace
}  // namespace ordanex
