/*
 * Tests the vault functions on real temporary folders. Results are checked against an independent
 * Argon2id and AES-256-GCM opener, so the stored layout itself is pinned down, not only
 * round-trips. Damaged and truncated files are built from a good one and must all fail with the
 * same InvalidInput reasons and leave no file or folder behind. FaultyFileSystem injects failures
 * and races at chosen calls to show that no partial file survives, that nothing at the target is
 * replaced, and that read errors are never taken for a wrong password.
 */
#include "vault/vault_file.hpp"

#include <argon2.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fs/faulty_file_system.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;

const SecretText kPassword("correct horse");

// Deterministic for a given seed, so a failing case reproduces with the same bytes.
std::string random_content(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xff);
  return bytes;
}

// Reference digest computed in one call over the whole content, compared with the streamed one
// from vault_plain_sha256.
std::string sha256_hex(std::string_view bytes) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), sum, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[sum[i] >> 4];
    hex += kHex[sum[i] & 15];
  }
  return hex;
}

// Opens a vault file without the code under test: Argon2id v19 m=19456 t=2
// p=1 over the salt, then AES-256-GCM over salt 16 | nonce 12 | body | tag 16.
std::optional<std::string> open_independently(const std::string& vault, std::string_view password) {
  // 44 is the fixed overhead; below it there is no head and tag to split off.
  if (vault.size() < 44) return std::nullopt;
  unsigned char key[32];
  if (argon2_hash(2, 19456, 1, password.data(), password.size(), vault.data(), 16, key, 32, nullptr, 0, Argon2_id,
                  ARGON2_VERSION_13) != ARGON2_OK) {
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(vault.data());
  const std::size_t body = vault.size() - 44;
  std::string plain(body, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  // No IV length is set because the library's default GCM IV length is 12 bytes, the nonce size;
  // the body starts at 28 and the tag follows it.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, bytes + 16) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n, bytes + 28,
                              static_cast<int>(body)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(bytes + 28 + body)) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &n) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return plain;
}

// Compares the reason text for InvalidInput and the formatted error otherwise, so a wrong kind of
// error still shows up in the message.
std::string reason_of(const AppError& error) {
  const auto* invalid = error.get_if<errors::InvalidInput>();
  return invalid != nullptr ? invalid->reason : format_app_error(error);
}

TEST(VaultFile, RoundTripsAnySizeInTheStoredLayout) {
  // The stream works in blocks of 256 KiB: sizes around and across them.
  const std::size_t sizes[] = {0, 1, 256 * 1024 - 1, 256 * 1024, (1u << 20) + 1, 3 * 256 * 1024 + 7};
  // Each size gets its own seed, so no two cases share content.
  unsigned seed = 1;
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    testing::TempDir dir;
    const std::string content = random_content(size, seed++);
    const auto source = dir.write("in/report.pdf", content);
    std::filesystem::create_directory(dir / "out");
    const auto vault = dir / "out/report.pdf.vault";

    ASSERT_TRUE(encrypt_file_to_vault(source, vault, kPassword));

    const std::string sealed = dir.read("out/report.pdf.vault");
    // The vault file must be exactly the content plus 44 bytes, including for the empty content,
    // which gives a head and tag only.
    ASSERT_EQ(sealed.size(), size + kVaultOverhead);
    EXPECT_EQ(open_independently(sealed, kPassword.view()), content);
    EXPECT_EQ(fs_testing::lstat_of(vault).st_mode & 0777, 0600u);
    EXPECT_EQ(listing(dir / "out"), "report.pdf.vault");  // nothing hidden left beside it
    EXPECT_EQ(dir.read("in/report.pdf"), content);        // the source is not touched

    auto sum = vault_plain_sha256(vault, kPassword);
    ASSERT_TRUE(sum) << format_app_error(sum.error());
    EXPECT_EQ(*sum, sha256_hex(content));
    auto opens = vault_opens_with(vault, kPassword);
    ASSERT_TRUE(opens) << format_app_error(opens.error());
    EXPECT_TRUE(*opens);

    auto opened = decrypt_vault_to_file(vault, dir / "back/report.pdf", kPassword);
    ASSERT_TRUE(opened) << format_app_error(opened.error());
    EXPECT_EQ(dir.read("back/report.pdf"), content);
    EXPECT_EQ(listing(dir / "back"), "report.pdf");
    // decrypt_vault_to_file creates the missing "back" folder itself.
    EXPECT_TRUE(std::filesystem::exists(vault));  // the vault file stays for the caller to remove
  }
}

TEST(VaultFile, SealingTwiceGivesTwoDifferentFilesThatBothOpen) {
  testing::TempDir dir;
  const auto source = dir.write("a.txt", "same content");
  ASSERT_TRUE(encrypt_file_to_vault(source, dir / "1.vault", kPassword));
  ASSERT_TRUE(encrypt_file_to_vault(source, dir / "2.vault", kPassword));
  const std::string one = dir.read("1.vault");
  const std::string two = dir.read("2.vault");
  // Fresh random head each time: both the salt and the nonce must differ between the two files.
  EXPECT_NE(one.substr(0, 16), two.substr(0, 16));    // salt
  EXPECT_NE(one.substr(16, 12), two.substr(16, 12));  // nonce
  EXPECT_EQ(open_independently(one, kPassword.view()), "same content");
  EXPECT_EQ(open_independently(two, kPassword.view()), "same content");
}

TEST(VaultFile, ShortOrDamagedFilesAreRefusedAndLeaveNothing) {
  testing::TempDir dir;
  const auto source = dir.write("plain.bin", random_content(1000, 7));
  const auto vault = dir / "good.vault";
  ASSERT_TRUE(encrypt_file_to_vault(source, vault, kPassword));
  const std::string good = dir.read("good.vault");

  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;
  };
  std::vector<Case> cases;
  // Lengths below the 28-byte head give the too-short reason.
  for (std::size_t length : {0, 1, 27}) {
    cases.push_back({"length " + std::to_string(length), good.substr(0, length), "Encrypted file is too short"});
  }
  // 28 to 43 have a head but no tag; 44 and 45 are real prefixes of a good file, so their tag
  // bytes are wrong and fail only at the tag check.
  for (std::size_t length : {28, 43, 44, 45}) {
    cases.push_back(
        {"length " + std::to_string(length), good.substr(0, length), "Wrong password or corrupted vault file"});
  }
  cases.push_back(
      {"44 bytes of a sealed empty file's shape", random_content(44, 3), "Wrong password or corrupted vault file"});
  // Offsets hit each region of the 1044-byte file: 0 the salt, 16 the nonce, 528 the body, 1043
  // the last tag byte. A changed salt yields another key, so every one of them fails at the tag.
  for (auto [part, offset] : {std::pair{"salt", std::size_t{0}}, {"nonce", 16}, {"body", 28 + 500}, {"tag", 1043}}) {
    std::string flipped = good;
    flipped[offset] = static_cast<char>(flipped[offset] ^ 0x01);
    cases.push_back({std::string("flipped ") + part, flipped, "Wrong password or corrupted vault file"});
  }
  cases.push_back({"one byte cut off", good.substr(0, good.size() - 1), "Wrong password or corrupted vault file"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir work;
    const auto damaged = work.write("damaged.vault", c.bytes);
    auto opened = decrypt_vault_to_file(damaged, work / "restored/plain.bin", kPassword);
    ASSERT_FALSE(opened);
    EXPECT_EQ(error_code(opened.error()), "INVALID_INPUT");
    EXPECT_EQ(reason_of(opened.error()), c.reason);
    // The target's folder "restored" must not exist either, since folders are made only after the
    // check pass.
    EXPECT_EQ(listing(work.path()), "damaged.vault");  // no folder, no file, nothing hidden
    auto sum = vault_plain_sha256(damaged, kPassword);
    ASSERT_FALSE(sum);
    EXPECT_EQ(reason_of(sum.error()), c.reason);
    auto opens = vault_opens_with(damaged, kPassword);
    ASSERT_TRUE(opens) << format_app_error(opens.error());
    // Even the too-short cases are a plain false here, not an error.
    EXPECT_FALSE(*opens);
  }

  // The right file with another password is indistinguishable from damage.
  auto opened = decrypt_vault_to_file(vault, dir / "plain-again.bin", SecretText("Correct horse"));
  ASSERT_FALSE(opened);
  EXPECT_EQ(reason_of(opened.error()), "Wrong password or corrupted vault file");
  // Nothing hidden is left in the folder after the refused opening.
  EXPECT_EQ(listing(dir.path()), "good.vault,plain.bin");
  auto opens = vault_opens_with(vault, SecretText("Correct horse"));
  ASSERT_TRUE(opens) << format_app_error(opens.error());
  EXPECT_FALSE(*opens);
}

// Only the content's answer is a "no": a file that cannot be read is an
// error, never taken for one sealed with another password.
TEST(VaultFile, WhetherAVaultFileOpensIsAskedWithoutTakingReadFailuresForANo) {
  testing::TempDir dir;
  const auto vault = dir / "a.vault";
  ASSERT_TRUE(encrypt_file_to_vault(dir.write("a.txt", random_content(300 * 1024, 9)), vault, kPassword));

  auto missing = vault_opens_with(dir / "none.vault", kPassword);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError(errors::PathNotFound{dir / "none.vault"}));

  // Preads go head, tag, then body, so skip 2 fails the first body block instead of the head.
  for (int skip : {0, 2}) {  // the header, then a block of the body
    SCOPED_TRACE(skip);
    FaultyFileSystem fs;
    fs.add_rule({.op = FsOp::kPread, .error = EIO, .skip = skip});
    auto failed = vault_opens_with(vault, kPassword, fs);
    ASSERT_FALSE(failed);
    EXPECT_EQ(error_code(failed.error()), "IO_ERROR");
    // The I/O error must name the vault file, not come back as false.
    EXPECT_EQ(fs_testing::path_of(failed.error()), vault);
  }
}

TEST(VaultFile, OpeningNeverReplacesAFileAtTheTarget) {
  testing::TempDir dir;
  const auto source = dir.write("a.txt", "sealed");
  const auto vault = dir / "a.txt.vault";
  ASSERT_TRUE(encrypt_file_to_vault(source, vault, kPassword));
  std::filesystem::remove(source);

  // A file the user put there before the undo.
  dir.write("a.txt", "the user's new file");
  // Refused by the existence check before any decryption.
  auto opened = decrypt_vault_to_file(vault, source, kPassword);
  ASSERT_FALSE(opened);
  EXPECT_EQ(fs_testing::path_of(opened.error()), source);
  EXPECT_EQ(fs_testing::os_code_of(opened.error()), EEXIST);
  EXPECT_EQ(dir.read("a.txt"), "the user's new file");
  std::filesystem::remove(source);

  // One that appears while the content is being written.
  FaultyFileSystem fs;
  // Writes a file at the target just before the rename, so only the no-replace rename can refuse
  // it.
  fs.run_before(FsOp::kRename, [&](const FsCall&) { dir.write("a.txt", "appeared meanwhile"); });
  opened = decrypt_vault_to_file(vault, source, kPassword, fs);
  ASSERT_FALSE(opened);
  EXPECT_EQ(fs_testing::os_code_of(opened.error()), EEXIST);
  EXPECT_EQ(dir.read("a.txt"), "appeared meanwhile");
  // The hidden file was removed and the file that appeared is left as it was.
  EXPECT_EQ(listing(dir.path()), "a.txt,a.txt.vault");
}

TEST(VaultFile, SealingNeverReplacesAFileAtTheVaultPath) {
  testing::TempDir dir;
  const auto source = dir.write("a.txt", "secret");
  dir.write("a.txt.vault", "someone else's");
  auto sealed = encrypt_file_to_vault(source, dir / "a.txt.vault", kPassword);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(fs_testing::os_code_of(sealed.error()), EEXIST);
  EXPECT_EQ(dir.read("a.txt.vault"), "someone else's");
  EXPECT_EQ(listing(dir.path()), "a.txt,a.txt.vault");
}

TEST(VaultFile, FailuresOnTheWayLeaveNothingBehind) {
  struct Case {
    const char* name;
    FsOp op;
    int nth;
    int error;
    const char* path_named;  // "source", "vault" or "target"
  };
  // fail_nth fails the nth call of that kind; path_named is the path the error must name.
  const Case sealing[] = {
      {"source cannot be opened", FsOp::kOpen, 1, EACCES, "source"},
      {"source read fails", FsOp::kRead, 2, EIO, "source"},
      {"disk full", FsOp::kWrite, 3, ENOSPC, "vault"},
      {"flush fails", FsOp::kFsync, 1, EIO, "vault"},
      {"rename fails", FsOp::kRename, 1, EIO, "vault"},
      {"folder flush fails", FsOp::kSyncDir, 1, EIO, "vault"},
  };
  for (const Case& c : sealing) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // 600 KiB spans three blocks, so failures can land in the middle of the stream.
    const std::string content = random_content(600 * 1024, 11);
    const auto source = dir.write("src/big.bin", content);
    std::filesystem::create_directory(dir / "dst");
    FaultyFileSystem fs;
    fs.fail_nth(c.op, c.nth, c.error);
    auto sealed = encrypt_file_to_vault(source, dir / "dst/big.bin.vault", kPassword, fs);
    ASSERT_FALSE(sealed);
    EXPECT_EQ(fs_testing::path_of(sealed.error()),
              std::string(c.path_named) == "source" ? source : dir / "dst/big.bin.vault");
    // Neither a vault file nor a hidden file may remain in dst.
    EXPECT_EQ(listing(dir / "dst"), "");
    EXPECT_EQ(dir.read("src/big.bin"), content);
  }

  testing::TempDir dir;
  const std::string content = random_content(600 * 1024, 12);
  const auto vault = dir / "big.vault";
  ASSERT_TRUE(encrypt_file_to_vault(dir.write("big.bin", content), vault, kPassword));
  // These run against a missing "out" folder, so the fourth pread falls in the checking pass,
  // before any folder is made.
  const Case opening[] = {
      {"vault read fails", FsOp::kPread, 4, EIO, "vault"},
      {"disk full", FsOp::kWrite, 2, ENOSPC, "target"},
      {"flush fails", FsOp::kFsync, 1, EIO, "target"},
      {"folder flush fails", FsOp::kSyncDir, 1, EIO, "target"},
  };
  for (const Case& c : opening) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem fs;
    fs.fail_nth(c.op, c.nth, c.error);
    auto opened = decrypt_vault_to_file(vault, dir / "out/big.bin", kPassword, fs);
    ASSERT_FALSE(opened);
    EXPECT_EQ(fs_testing::path_of(opened.error()), std::string(c.path_named) == "vault" ? vault : dir / "out/big.bin");
    EXPECT_FALSE(std::filesystem::exists(dir / "out/big.bin"));
    // Failures after the check pass may leave the created folder, but it must be empty.
    if (std::filesystem::exists(dir / "out")) {
      EXPECT_EQ(listing(dir / "out"), "");
    }
  }
}

TEST(VaultFile, ASourceThatChangesWhileSealedIsRefused) {
  testing::TempDir dir;
  const auto source = dir.write("grow.log", random_content(600 * 1024, 5));
  FaultyFileSystem fs;
  // The first read goes through untouched; just before the second, the source grows, which changes
  // its size and modification time.
  fs.add_rule({.op = FsOp::kRead, .skip = 1, .times = 1, .before = [&](const FsCall&) {
                 std::ofstream(source, std::ios::app) << "one more line";
               }});
  auto sealed = encrypt_file_to_vault(source, dir / "grow.log.vault", kPassword, fs);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(fs_testing::path_of(sealed.error()), source);
  EXPECT_EQ(fs_testing::source_text_of(sealed.error()), "file changed while it was being encrypted");
  // The hidden vault file is gone and the source is still there.
  EXPECT_EQ(listing(dir.path()), "grow.log");
}

TEST(VaultFile, AMissingVaultFileIsPathNotFound) {
  testing::TempDir dir;
  auto opened = decrypt_vault_to_file(dir / "none.vault", dir / "none", kPassword);
  ASSERT_FALSE(opened);
  // The vault file's absence is reported before the target is looked at.
  EXPECT_EQ(opened.error(), AppError(errors::PathNotFound{dir / "none.vault"}));
}

}  // namespace
}  // namespace ordanex
