/*
 * Seals a file into a password-protected vault file and opens one back, streaming both ways
 * through fixed buffers. Sealing draws a fresh salt and nonce and derives the key. It then
 * encrypts the source into a NewFileBeside and commits it under the vault name without replacing
 * anything, but only when the source is unchanged afterwards. Opening goes through open_vault,
 * which checks the length, reads the head and tag and derives the key, then through open_body,
 * which decrypts into a caller's sink and verifies the tag last. decrypt_vault_to_file,
 * vault_opens_with and vault_plain_sha256 differ mainly in the sink they hand open_body: a hidden
 * file, nothing, or a SHA-256 digest.
 */
#include "vault/vault_file.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/time.hpp"
#include "fs/durable_copy.hpp"
#include "fs/file_identity.hpp"
#include "fs/folders.hpp"
#include "fs/noreplace_rename.hpp"
#include "fs/read_file.hpp"
#include "fs/write_all.hpp"
#include "vault/vault_key.hpp"

namespace ordanex {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// The head is the salt followed by the nonce, so the ciphertext always starts at kHeaderSize and
// the nonce at kVaultSaltSize.
constexpr std::size_t kHeaderSize = kVaultSaltSize + kNonceSize;
// Head plus tag is all a vault file adds to the plain bytes: a vault file of S bytes holds S -
// kVaultOverhead plain bytes, e.g. 1044 bytes hold 1000.
static_assert(kHeaderSize + kTagSize == kVaultOverhead);
// The stream goes through one buffer of this size each way, whatever the file's size.
constexpr std::size_t kBlockSize = 256 * 1024;
// What AES-GCM can seal under one key and nonce.
constexpr std::uint64_t kMaxPlainSize = std::uint64_t{1} << 36;
// How many hidden names NewFileBeside::create tries when each one is already taken before it gives
// up with EEXIST.
constexpr int kNameAttempts = 16;

constexpr std::string_view kTooShort = "Encrypted file is too short";
// Used for every content-level failure past the too-short check: a length with no room for a tag,
// a file that ends early, or a tag that does not verify.
constexpr std::string_view kWrongPassword = "Wrong password or corrupted vault file";
constexpr std::string_view kChangedWhileSealing = "file changed while it was being encrypted";

// Takes the oldest queued library error and clears the rest of the queue, so a later failure does
// not report a stale entry; with an empty queue the caller's fallback text is used.
AppError cipher_error(std::string_view fallback) {
  char text[256];
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return errors::Internal{std::string(fallback)};
  ERR_error_string_n(code, text, sizeof text);
  return errors::Internal{text};
}

// Deleter that lets a cipher context be freed on every early return of the streaming loops.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// A new file built under a hidden name in the folder of `target` and given
// the name `target` only when whole; removed when dropped before that.
class NewFileBeside {
 public:
  // Only EEXIST leads to another name from partial_copy_name; any other open error ends at once,
  // named after the target. O_EXCL keeps the hidden file from being one that already stood there,
  // and `mode` is the mode it is created with.
  static Result<NewFileBeside> create(FileSystem& fs, const std::filesystem::path& target, mode_t mode) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::filesystem::path hidden = folder / partial_copy_name(target);
      auto fd = fs.open(hidden, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd) return NewFileBeside(fs, target, std::move(folder), std::move(hidden), std::move(*fd));
      if (fd.error() != EEXIST) return fail(error_from_errno(target, fd.error()));
    }
    return fail(error_from_errno(target, EEXIST));
  }

  // The moved-from object gets pending_ false, so only the new owner removes the hidden file.
  NewFileBeside(NewFileBeside&& other) noexcept
      : fs_(other.fs_),
        target_(std::move(other.target_)),
        folder_(std::move(other.folder_)),
        hidden_(std::move(other.hidden_)),
        fd_(std::move(other.fd_)),
        pending_(std::exchange(other.pending_, false)) {}
  NewFileBeside(const NewFileBeside&) = delete;
  NewFileBeside& operator=(const NewFileBeside&) = delete;
  NewFileBeside& operator=(NewFileBeside&&) = delete;
  // The descriptor is closed first; the hidden file is unlinked only while pending_ holds, that is
  // before a successful rename, so any early return of the callers removes partial content.
  ~NewFileBeside() {
    fd_.reset();
    if (pending_) (void)fs_.unlink(hidden_);
  }

  // write_all is given the whole span; a failure is reported under the target's name, never the
  // hidden one.
  Status write(std::span<const unsigned char> bytes) {
    if (auto written = write_all(fs_, fd_.get(), std::as_bytes(bytes)); !written) {
      return fail(error_from_errno(target_, written.error()));
    }
    return {};
  }

  // Gives the file the permission bits and modification time it is to have.
  Status set_attributes(const PlainFileAttributes& attributes) {
    // Only the permission bits are kept (& 0777); without a mode the file keeps the 0600 it was
    // created with.
    if (attributes.mode) {
      if (auto changed = fs_.fchmod(fd_.get(), *attributes.mode & 0777); !changed) {
        return fail(error_from_errno(target_, changed.error()));
      }
    }
    if (attributes.modified_ns) {
      // UTIME_OMIT leaves the access time alone; only the modification time is set.
      const struct timespec times[2] = {{0, UTIME_OMIT}, timespec_of(*attributes.modified_ns)};
      if (auto touched = fs_.futimens(fd_.get(), times); !touched) {
        return fail(error_from_errno(target_, touched.error()));
      }
    }
    return {};
  }

  // Flushes the content, then gives it the target's name without replacing
  // anything that stands there (Io{target, EEXIST}), then flushes the
  // folder; `announce` (when given) is told the file just before the
  // rename, `claims` a name the rename claims. Nothing of ours is left at
  // the target when this fails.
  Status commit(const AnnounceMade& announce, ClaimWatch* claims) {
    // The content is flushed and its identity taken while the descriptor is still open; that
    // identity is what announce is told and what a later cleanup compares against.
    if (auto synced = fs_.fsync(fd_.get()); !synced) return fail(error_from_errno(target_, synced.error()));
    auto info = fs_.fstat(fd_.get());
    if (!info) return fail(error_from_errno(target_, info.error()));
    fd_.reset();
    if (announce) {
      if (Status told = announce(identity_of(*info)); !told) return told;
    }
    // A no-replace rename: if anything took the target meanwhile this fails with EEXIST and
    // pending_ stays true, so the destructor still removes the hidden file.
    if (auto renamed = rename_noreplace_os(hidden_, target_, fs_, claims); !renamed) {
      return fail(error_from_errno(target_, renamed.error()));
    }
    // From here on the file lives under the target's name, and the destructor no longer touches
    // it.
    pending_ = false;
    // An EINVAL from the folder flush is not treated as a failure. On any other error the target
    // is removed, but only while it is still the same file we wrote, so something that replaced it
    // is left alone.
    if (auto synced = fs_.sync_dir(folder_); !synced && synced.error() != EINVAL) {
      // Whole but its name may not survive a power cut: the caller must not
      // act on it (delete a source), so it goes again.
      if (auto ours = same_file_identity(target_, identity_of(*info), fs_); ours && *ours) (void)fs_.unlink(target_);
      return fail(error_from_errno(target_, synced.error()));
    }
    return {};
  }

 private:
  NewFileBeside(FileSystem& fs, std::filesystem::path target, std::filesystem::path folder,
                std::filesystem::path hidden, UniqueFd fd)
      : fs_(fs),
        target_(std::move(target)),
        folder_(std::move(folder)),
        hidden_(std::move(hidden)),
        fd_(std::move(fd)),
        pending_(true) {}

  FileSystem& fs_;
  std::filesystem::path target_;
  std::filesystem::path folder_;
  std::filesystem::path hidden_;
  UniqueFd fd_;
  // True from creation until the rename succeeds; it decides whether the destructor unlinks
  // hidden_.
  bool pending_ = false;
};

using PlainSink = std::function<Status(std::span<const unsigned char>)>;

// An open vault file whose length was checked and whose key was derived.
struct OpenedVault {
  ReadOnlyFile file;
  std::array<unsigned char, kHeaderSize> header{};
  std::array<unsigned char, kTagSize> tag{};
  // Ciphertext length, equal to the plain length under GCM: file size minus kVaultOverhead.
  std::uint64_t body_size = 0;
  VaultKey key;
};

// Reads exactly `out.size()` bytes at `offset`; a file that ends sooner
// than it said is a damaged vault.
Status read_exact(FileSystem& fs, const ReadOnlyFile& file, std::span<unsigned char> out, std::uint64_t offset) {
  // pread at offset + done, so the file position is never moved. Short reads are retried until the
  // span is full.
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = fs.pread(file.fd.get(), std::as_writable_bytes(out.subspan(done)), static_cast<off_t>(offset + done));
    if (!n) return fail(error_from_errno(file.path, n.error()));
    // The size was checked from the stat taken at open, so a file that ends sooner (e.g. it shrank
    // meanwhile) reads as a damaged vault and not as an I/O error.
    if (*n == 0) return fail(invalid_input(kWrongPassword));
    done += *n;
  }
  return {};
}

// Size cases: 0–27 bytes is too short for the head; 28–43 has a head but no room for a tag, which
// is the wrong-password case; a body over kMaxPlainSize is refused before any key is derived. For
// 1044 bytes, the head is read from 0, the tag from 1028, and body_size is 1000.
Result<OpenedVault> open_vault(const std::filesystem::path& vault_path, const SecretText& password, FileSystem& fs) {
  auto file = open_regular_readonly(vault_path, fs);
  if (!file) return fail(std::move(file.error()));
  const auto size = static_cast<std::uint64_t>(file->info.st_size);
  if (size < kHeaderSize) return fail(invalid_input(kTooShort));
  if (size < kVaultOverhead || size - kVaultOverhead > kMaxPlainSize) return fail(invalid_input(kWrongPassword));
  OpenedVault vault{.file = std::move(*file), .body_size = size - kVaultOverhead};
  if (auto read = read_exact(fs, vault.file, vault.header, 0); !read) return fail(read.error());
  if (auto read = read_exact(fs, vault.file, vault.tag, size - kTagSize); !read) return fail(read.error());
  auto key =
      derive_vault_key(password, std::span<const unsigned char, kVaultSaltSize>(vault.header.data(), kVaultSaltSize));
  if (!key) return fail(key.error());
  vault.key = std::move(*key);
  return vault;
}

// Decrypts the body block by block into `sink`, then checks the tag: the
// sink has seen plain bytes that count only when this succeeds.
Status open_body(FileSystem& fs, const OpenedVault& vault, const PlainSink& sink) {
  // Plain bytes reach the sink before the tag is checked, so sinks that keep them must be undone
  // by the caller when this fails; decrypt_vault_to_file relies on NewFileBeside for that.
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail(cipher_error("cannot make a cipher context"));
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, vault.key.bytes().data(), vault.header.data() + kVaultSaltSize) !=
          1) {
    return fail(cipher_error("cannot start decryption"));
  }
  // GCM outputs as many bytes as it takes, so an output buffer of one block always suffices.
  std::vector<unsigned char> in(kBlockSize);
  std::vector<unsigned char> out(kBlockSize);
  std::uint64_t offset = kHeaderSize;
  std::uint64_t left = vault.body_size;
  while (left > 0) {
    // E.g. a 600 KiB body goes as 256 KiB, 256 KiB, then 88 KiB, read at offsets 28, 28 + 256 KiB
    // and so on.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockSize));
    auto block = std::span(in).first(want);
    if (auto read = read_exact(fs, vault.file, block, offset); !read) return fail(read.error());
    int produced = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &produced, block.data(), static_cast<int>(want)) != 1) {
      return fail(cipher_error("decryption failed"));
    }
    if (auto taken = sink(std::span(out).first(static_cast<std::size_t>(produced))); !taken) return taken;
    offset += want;
    left -= want;
  }
  // Copied because the library call takes a non-const buffer while vault is const.
  std::array<unsigned char, kTagSize> tag = vault.tag;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) {
    return fail(cipher_error("cannot set the tag"));
  }
  int produced = 0;
  // A tag mismatch here is the only sign of a wrong password or damage; the queued error is
  // cleared and the result becomes InvalidInput, which callers tell apart from Internal.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data(), &produced) != 1) {
    ERR_clear_error();
    return fail(invalid_input(kWrongPassword));
  }
  return {};
}

// Size and nanosecond modification time together; either changes when the file is written to,
// which is what encrypt_file_to_vault checks after sealing.
bool same_content_state(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

}  // namespace

Status encrypt_file_to_vault(const std::filesystem::path& source, const std::filesystem::path& vault_path,
                             const SecretText& password, FileSystem& fs, const AnnounceMade& announce,
                             ClaimWatch* claims) {
  auto plain = open_regular_readonly(source, fs);
  if (!plain) return fail(std::move(plain.error()));
  if (static_cast<std::uint64_t>(plain->info.st_size) > kMaxPlainSize) {
    return fail(errors::Internal{"file too large to encrypt"});
  }
  std::array<unsigned char, kHeaderSize> header{};
  // One draw fills both the salt and the nonce, so every sealing gets fresh ones, even for the
  // same source and password.
  if (auto drawn = random_bytes(header); !drawn) return fail(drawn.error());
  // The key is derived before the hidden file is made, so a derivation failure leaves nothing on
  // disk.
  auto key = derive_vault_key(password, std::span<const unsigned char, kVaultSaltSize>(header.data(), kVaultSaltSize));
  if (!key) return fail(key.error());

  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail(cipher_error("cannot make a cipher context"));
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->bytes().data(), header.data() + kVaultSaltSize) != 1) {
    return fail(cipher_error("cannot start encryption"));
  }

  // Created 0600 whatever the source's mode. From here any early return drops `sealed`, whose
  // destructor removes the hidden file.
  auto sealed = NewFileBeside::create(fs, vault_path, 0600);
  if (!sealed) return fail(std::move(sealed.error()));
  // The head goes first, unencrypted, so open_vault can read it back at offset 0.
  if (auto written = sealed->write(header); !written) return written;

  std::vector<unsigned char> in(kBlockSize);
  std::vector<unsigned char> out(kBlockSize);
  std::uint64_t total = 0;
  while (true) {
    // Read until end of file instead of trusting the size from the open, so the total can be
    // compared with the file's state after sealing.
    auto n = fs.read(plain->fd.get(), std::as_writable_bytes(std::span(in)));
    if (!n) return fail(error_from_errno(source, n.error()));
    if (*n == 0) break;
    total += *n;
    // Checked again while reading, since the source can grow past the limit after its size was
    // first checked.
    if (total > kMaxPlainSize) return fail(errors::Internal{"file too large to encrypt"});
    int produced = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &produced, in.data(), static_cast<int>(*n)) != 1) {
      return fail(cipher_error("encryption failed"));
    }
    if (auto written = sealed->write(std::span(out).first(static_cast<std::size_t>(produced))); !written) {
      return written;
    }
  }
  int produced = 0;
  // For GCM this produces no further bytes, but whatever it gives is written so the body length
  // stays equal to the plain length.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data(), &produced) != 1) return fail(cipher_error("encryption failed"));
  if (auto written = sealed->write(std::span(out).first(static_cast<std::size_t>(produced))); !written) {
    return written;
  }
  std::array<unsigned char, kTagSize> tag{};
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
    return fail(cipher_error("cannot read the tag"));
  }
  // The tag is written last, at size - kTagSize, where open_vault reads it.
  if (auto written = sealed->write(tag); !written) return written;

  // The source is usually deleted on the strength of this vault file: it
  // must hold the whole file as it is now.
  auto after = fs.fstat(plain->fd.get());
  if (!after) return fail(error_from_errno(source, after.error()));
  // Compares against the stat taken at open: e.g. a line appended during sealing raises st_size
  // and mtime. A total different from the final size also means the bytes read are not the file as
  // it now stands.
  if (!same_content_state(plain->info, *after) || total != static_cast<std::uint64_t>(after->st_size)) {
    return fail(error_from_io(source, SourceError::custom_io(std::string(kChangedWhileSealing))));
  }
  // Only here does the vault file take its name; nothing earlier has touched vault_path.
  return sealed->commit(announce, claims);
}

// The body is decrypted twice when the target's folder is missing: once to check the tag before
// making folders, once to write.
Status decrypt_vault_to_file(const std::filesystem::path& vault_path, const std::filesystem::path& target,
                             const SecretText& password, FileSystem& fs, const PlainFileAttributes& attributes,
                             const AnnounceMade& announce, ClaimWatch* claims) {
  auto vault = open_vault(vault_path, password, fs);
  if (!vault) return fail(std::move(vault.error()));

  // Something already at the target is never replaced: fail before the work.
  if (auto exists = path_exists(target, fs); !exists) {
    return fail(std::move(exists.error()));
  } else if (*exists) {
    return fail(error_from_errno(target, EEXIST));
  }
  const std::filesystem::path folder = target.parent_path();
  // A bare file name has no folder to check or create.
  if (!folder.empty()) {
    auto folder_exists = path_exists(folder, fs);
    if (!folder_exists) return fail(std::move(folder_exists.error()));
    if (!*folder_exists) {
      // The folder is made only for content that checks out, so a wrong
      // password leaves no folder behind either.
      if (auto checked = open_body(fs, *vault, [](std::span<const unsigned char>) -> Status { return {}; }); !checked) {
        return checked;
      }
      // Reached only after the tag verified in the pass above.
      if (auto made = create_dir_all(folder, 0777, fs); !made) return fail(made.error());
    }
  }

  // Sealed files are the sensitive ones: never readable by others unless
  // the journal says the file was.
  auto restored = NewFileBeside::create(fs, target, 0600);
  if (!restored) return fail(std::move(restored.error()));
  // If the tag fails after bytes were written, returning drops `restored` and its destructor
  // removes the hidden file, so no unverified content keeps a name.
  if (auto opened = open_body(fs, *vault, [&](std::span<const unsigned char> bytes) { return restored->write(bytes); });
      !opened) {
    return opened;
  }
  // Set before commit so the file takes its name with its final mode and time, and the fsync in
  // commit covers them.
  if (auto set = restored->set_attributes(attributes); !set) return set;
  return restored->commit(announce, claims);
}

// Any InvalidInput from open_vault or open_body becomes false, including a file too short to be a
// vault; every other error, such as a read failure, is passed on.
Result<bool> vault_opens_with(const std::filesystem::path& vault_path, const SecretText& password, FileSystem& fs) {
  // Reading failures come as their own errors; InvalidInput is only ever
  // the file's content disagreeing with the password.
  auto vault = open_vault(vault_path, password, fs);
  if (!vault) {
    if (vault.error().is<errors::InvalidInput>()) return false;
    return fail(std::move(vault.error()));
  }
  auto opened = open_body(fs, *vault, [](std::span<const unsigned char>) -> Status { return {}; });
  if (!opened) {
    if (opened.error().is<errors::InvalidInput>()) return false;
    return fail(std::move(opened.error()));
  }
  return true;
}

// Only errors from opening or reading are reported; the content is never judged here.
Status read_vault_header(const std::filesystem::path& vault_path, FileSystem& fs) {
  auto file = open_regular_readonly(vault_path, fs);
  if (!file) return fail(std::move(file.error()));
  std::array<unsigned char, kHeaderSize> header{};
  Status read = read_exact(fs, *file, header, 0);
  if (!read && read.error().is<errors::InvalidInput>()) return {};  // too short: damaged, not unreadable
  return read;
}

// The sink feeds each decrypted block to the digest; the hex text is built only after open_body
// verified the tag, so a wrong password yields an error, never a digest.
Result<std::string> vault_plain_sha256(const std::filesystem::path& vault_path, const SecretText& password,
                                       FileSystem& fs) {
  auto vault = open_vault(vault_path, password, fs);
  if (!vault) return fail(std::move(vault.error()));
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return fail(cipher_error("cannot start SHA-256"));
  }
  auto hashed = open_body(fs, *vault, [&](std::span<const unsigned char> bytes) -> Status {
    if (EVP_DigestUpdate(digest.get(), bytes.data(), bytes.size()) != 1) return fail(cipher_error("SHA-256 failed"));
    return {};
  });
  if (!hashed) return fail(hashed.error());
  std::array<unsigned char, EVP_MAX_MD_SIZE> sum{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest.get(), sum.data(), &length) != 1) return fail(cipher_error("SHA-256 failed"));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  // Two digits per byte, high nibble first, e.g. 0xa7 gives "a7"; SHA-256's 32 bytes give 64
  // characters.
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[sum[i] >> 4]);
    hex.push_back(kHex[sum[i] & 0x0f]);
  }
  return hex;
}

}  // namespace ordanex
