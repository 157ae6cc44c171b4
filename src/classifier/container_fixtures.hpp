#pragma once
// Small container files written byte by byte, for the classifier's tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ordanex::fixtures {

using namespace std::string_literals;

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
inline std::string le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string padded(std::string s, std::size_t size) {
  s.resize(size, '\0');
  return s;
}

// An ISO media file's ftyp box with a major and some compatible brands.
inline std::string ftyp(const std::string& major, const std::string& compatible = "", const std::string& after = "") {
  return be32(16 + compatible.size()) + "ftyp" + major + "\0\0\0\0"s + compatible + after;
}
inline std::string box(const std::string& type, const std::string& body) { return be32(8 + body.size()) + type + body; }
// A track whose handler is `kind` ("vide", "soun"), with `samples` bytes of
// sample tables after the handler, as a long recording has.
inline std::string trak(const std::string& kind, std::size_t samples = 0) {
  const std::string hdlr = box("hdlr", padded("", 8) + kind + padded("", 13));
  return box("trak", box("tkhd", padded("", 84)) +
                         box("mdia", box("mdhd", padded("", 24)) + hdlr + box("minf", padded("", samples))));
}
inline std::string moov(const std::string& traks) { return box("moov", box("mvhd", padded("", 100)) + traks); }

// A ZIP local header, stored (not compressed).
inline std::string zip_entry(const std::string& name, const std::string& data) {
  return "PK\x03\x04\x14\0\0\0\0\0\0\0\0\0\0\0\0\0"s + le32(data.size()) + le32(data.size()) + le16(name.size()) +
         le16(0) + name + data;
}

// A transport stream: `count` packets, each a sync byte after `prefix`
// bytes of timestamp.
inline std::string packets(std::size_t prefix, std::size_t packet, int count) {
  std::string stream;
  for (int i = 0; i < count; ++i) stream += padded(padded("", prefix) + "\x47", packet);
  return stream;
}

// A ZIP central directory entry and the end record after `entries`.
inline std::string zip_directory_entry(const std::string& name, std::uint32_t local_at) {
  return "PK\x01\x02" + padded("", 24) + le16(name.size()) + le16(0) + le16(0) + padded("", 8) + le32(local_at) + name;
}
inline std::string zip_end(std::uint16_t entries, std::uint32_t size, std::uint32_t at,
                           const std::string& comment = "") {
  return "PK\x05\x06"s + padded("", 4) + le16(entries) + le16(entries) + le32(size) + le32(at) + le16(comment.size()) +
         comment;
}
// A ZIP whose entries are stored in this order, with its central directory.
inline std::string zip_file(const std::vector<std::string>& names, std::size_t filler = 0,
                            const std::string& comment = "") {
  std::string file;
  std::string directory;
  for (const std::string& name : names) {
    directory += zip_directory_entry(name, file.size());
    file += zip_entry(name, padded("<x/>", 4 + filler));
  }
  const std::size_t at = file.size();
  return file + directory + zip_end(names.size(), directory.size(), at, comment);
}

}  // namespace ordanex::fixtures
