#include "analysis/file_hash.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <span>

#include "fs/read_file.hpp"

namespace ordanex {
namespace {

// One byte over 64 KiB, so that a file of a whole number of chunks still
// ends with a read asking for one byte more than its size.
constexpr std::size_t kBufferBytes = 64 * 1024 + 1;

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Fetched once: the implicit fetch behind EVP_sha256() looks the
// implementation up again on every init, which shows when hashing many
// small files.
const EVP_MD* sha256() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

std::optional<Sha256Digest> file_digest(const std::filesystem::path& path, bool full, FileSystem& fs) {
  auto file = open_regular_readonly(path, fs);
  if (!file) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), sha256(), nullptr) != 1) return std::nullopt;

  // Reads ask for at most one byte past the size the opened file reports:
  // a short read that ends exactly at that size is the end, with no read to
  // confirm it. A file that grew shows its extra byte and is read on to its
  // real end; one that shrank falls short of the size and is read on until
  // a read finds nothing. Either way the digest is of all the file held.
  const std::uint64_t reported = static_cast<std::uint64_t>(std::max<off_t>(file->info.st_size, 0));
  const std::uint64_t limit = full ? UINT64_MAX : kPartialHashBytes;
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(kBufferBytes);
  std::uint64_t total = 0;
  bool grew = false;
  while (total < limit) {
    std::uint64_t want = std::min<std::uint64_t>(kBufferBytes, limit - total);
    if (!grew) want = std::min(want, reported + 1 - total);
    auto n = fs.read(file->fd.get(), std::span(buffer.get(), static_cast<std::size_t>(want)));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.get(), *n) != 1) return std::nullopt;
    total += *n;
    if (total > reported) grew = true;
    if (!grew && total == reported && *n < want) break;
  }
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) return std::nullopt;
  return digest;
}

std::optional<Sha256Digest> bytes_digest(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

struct DigestStream::Context {
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> md{EVP_MD_CTX_new()};
};

DigestStream::DigestStream() = default;

DigestStream::~DigestStream() = default;

bool DigestStream::started() {
  if (!context_ && !failed_) {
    context_ = std::make_unique<Context>();
    failed_ = !context_->md || EVP_DigestInit_ex(context_->md.get(), sha256(), nullptr) != 1;
  }
  return !failed_;
}

void DigestStream::add(std::span<const std::byte> bytes) {
  if (bytes.empty() || !started()) return;
  failed_ = EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1;
}

std::optional<Sha256Digest> DigestStream::finish() {
  if (!started()) return std::nullopt;
  failed_ = true;
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

std::string digest_hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return text;
}

std::optional<std::string> hash_file(const std::filesystem::path& path, bool full, FileSystem& fs) {
  auto digest = file_digest(path, full, fs);
  if (!digest) return std::nullopt;
  return digest_hex(*digest);
}

}  // namespace ordanex
