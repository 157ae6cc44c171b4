#pragma once
// The SHA-256 content digest of a file: duplicate detection groups files by
// it and the executor's verification compares source and destination by it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fs/file_system.hpp"

namespace ordanex {

// In partial mode only this many leading bytes are hashed: files that agree
// on their size and first 8 MiB count as identical.
inline constexpr std::uint64_t kPartialHashBytes = 8 * 1024 * 1024;

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of the whole file (`full`) or of its first kPartialHashBytes
// (a shorter file whole). Opens only regular files, non-blocking and
// without taking any lock, so a FIFO, socket or device gives none at once
// and other programs may read, write or delete the file meanwhile (a file
// that changes while read gives the digest of the bytes read). The size
// the opened file reports ends the reading: each read asks for at most one
// byte past it, so a file read to that size costs no further read to find
// its end, while one that grew or shrank meanwhile is still read to its real
// end. Gives none when the file cannot be opened or any read fails (no
// retry); never reports or logs anything. One 64 KiB buffer per call.
// Thread-safe.
std::optional<Sha256Digest> file_digest(const std::filesystem::path& path, bool full,
                                        FileSystem& fs = real_file_system());

// The SHA-256 of `bytes`: what file_digest gives for a file holding exactly
// these bytes. None only when the digest cannot be computed. Thread-safe.
std::optional<Sha256Digest> bytes_digest(std::string_view bytes);

// The SHA-256 of bytes given a run at a time (a copy's, as it reads
// them): what file_digest gives for a file holding them all, in order. Its
// context is made at the first use: one never fed costs nothing. Not
// thread-safe; one copy feeds it.
class DigestStream {
 public:
  DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;
  ~DigestStream();
  void add(std::span<const std::byte> bytes);
  // The digest of everything added; none when it could not be computed.
  // Ends the stream.
  std::optional<Sha256Digest> finish();

 private:
  struct Context;
  // Makes the context at the first use; false once anything failed.
  bool started();
  std::unique_ptr<Context> context_;
  bool failed_ = false;
};

// 64 lower-case hexadecimal digits, most significant byte first. Pure.
std::string digest_hex(const Sha256Digest& digest);

// file_digest as its 64-digit text. Thread-safe.
std::optional<std::string> hash_file(const std::filesystem::path& path, bool full, FileSystem& fs = real_file_system());

}  // namespace ordanex
