// Looks further into a file than its head, for the containers whose kind
// lies deeper: the track handlers of ISO media and the entry names of a ZIP
// central directory. Every read is bounded and there are few of them.

#include <algorithm>
#include <array>
#include <string_view>

#include "classifier/signature_formats.hpp"

namespace ordanex::signature {
namespace {

using namespace std::string_view_literals;

// A miss reads at least this much, so a box header and the small boxes
// after it come in one read.
constexpr std::size_t kWindowBytes = 4096;

// Boxes looked at on one level: a real file has a handful.
constexpr int kBoxesPerLevel = 64;

struct Box {
  std::array<char, 4> type{};
  std::uint64_t body = 0;  // where the box's content starts
  std::uint64_t end = 0;   // one past its last byte

  bool is(std::string_view name) const { return std::string_view(type.data(), type.size()) == name; }
};

// The box whose header is at `at`, inside a parent ending at `limit`.
std::optional<Box> box_at(FileWindow& file, std::uint64_t at, std::uint64_t limit) {
  auto header = file.at(at, 8);
  if (!header) return std::nullopt;
  Box box;
  std::copy_n(header->data() + 4, 4, box.type.begin());
  const std::uint32_t size32 = *u32be_at(*header, 0);
  std::uint64_t size = size32;
  box.body = at + 8;
  if (size32 == 1) {  // a 64-bit size follows the type
    auto large = file.at(at + 8, 8);
    if (!large) return std::nullopt;
    size = *u64be_at(*large, 0);
    box.body = at + 16;
  } else if (size32 == 0) {  // reaches to the end of its parent
    size = limit - at;
  }
  if (size < box.body - at || size > limit - at) return std::nullopt;
  box.end = at + size;
  return box;
}

// The first box named `name` among those from `from` to `to`.
std::optional<Box> find_box(FileWindow& file, std::uint64_t from, std::uint64_t to, std::string_view name) {
  std::uint64_t at = from;
  for (int i = 0; i < kBoxesPerLevel && to - at >= 8; ++i) {
    auto box = box_at(file, at, to);
    if (!box) return std::nullopt;
    if (box->is(name)) return box;
    at = box->end;
  }
  return std::nullopt;
}

enum class Track { kUnknown, kVideo, kSound, kOther };

// trak > mdia > hdlr, whose handler type follows version, flags and a
// reserved word.
Track track_kind(FileWindow& file, const Box& trak) {
  auto mdia = find_box(file, trak.body, trak.end, "mdia");
  if (!mdia) return Track::kUnknown;
  auto hdlr = find_box(file, mdia->body, mdia->end, "hdlr");
  if (!hdlr || hdlr->end - hdlr->body < 12) return Track::kUnknown;
  auto handler = file.at(hdlr->body + 8, 4);
  if (!handler) return Track::kUnknown;
  if (*handler == "vide") return Track::kVideo;
  if (*handler == "soun") return Track::kSound;
  return Track::kOther;
}

// Where the end-of-central-directory record begins in `tail`, the last
// bytes of the file: the last signature whose comment reaches the end.
std::optional<std::size_t> end_record_at(std::string_view tail) {
  constexpr std::size_t kRecord = 22;
  if (tail.size() < kRecord) return std::nullopt;
  for (std::size_t at = tail.size() - kRecord + 1; at-- > 0;) {
    if (!has_at(tail, at, "PK\x05\x06")) continue;
    auto comment = u16le_at(tail, at + 20);
    if (comment && at + kRecord + *comment <= tail.size()) return at;
  }
  return std::nullopt;
}

}  // namespace

FileWindow::FileWindow(std::string_view head, const FileBytes* more) : head_(head), more_(more) {
  if (more_ != nullptr && !more_->read) more_ = nullptr;
}

std::optional<std::string_view> FileWindow::at(std::uint64_t offset, std::size_t length) {
  if (offset <= head_.size() && head_.size() - offset >= length) return head_.substr(offset, length);
  if (offset >= window_at_ && offset - window_at_ <= window_.size() &&
      window_.size() - (offset - window_at_) >= length) {
    return std::string_view(window_).substr(offset - window_at_, length);
  }
  if (more_ == nullptr || reads_left_ <= 0 || length > kDeepReadBytes) return std::nullopt;
  if (offset > more_->size || more_->size - offset < length) return std::nullopt;
  --reads_left_;
  const std::size_t want = std::max(length, std::min<std::size_t>(kWindowBytes, more_->size - offset));
  auto bytes = more_->read(offset, want);
  if (!bytes || bytes->size() < length) return std::nullopt;
  window_ = std::move(*bytes);
  window_at_ = offset;
  return std::string_view(window_).substr(0, length);
}

std::optional<Format> iso_track_kind(FileWindow& file) {
  auto moov = find_box(file, 0, file.size(), "moov");
  if (!moov) return std::nullopt;
  bool sound = false;
  std::uint64_t at = moov->body;
  for (int i = 0; i < kBoxesPerLevel && moov->end - at >= 8; ++i) {
    auto box = box_at(file, at, moov->end);
    if (!box) return std::nullopt;
    if (box->is("trak")) {
      switch (track_kind(file, *box)) {
        case Track::kVideo: return Format::kMp4;
        case Track::kSound: sound = true; break;
        case Track::kOther: break;
        case Track::kUnknown: return std::nullopt;  // an unseen track may be the film
      }
    }
    at = box->end;
  }
  if (moov->end - at >= 8) return std::nullopt;  // tracks left unread
  if (sound) return Format::kM4a;
  return std::nullopt;
}

std::optional<Format> zip_directory_kind(FileWindow& file) {
  // The whole head is no proof of a whole file: the directory is read only
  // from the file itself.
  if (!file.reads_file()) return std::nullopt;
  constexpr std::size_t kMaxTail = 22 + 0xFFFF;  // the record and the longest comment
  const std::uint64_t size = file.size();
  const auto tail_length = static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxTail));
  auto tail = file.at(size - tail_length, tail_length);
  if (!tail) return std::nullopt;
  auto record = end_record_at(*tail);
  if (!record) return std::nullopt;
  const std::uint64_t record_at = size - tail_length + *record;
  const std::uint32_t directory_size = *u32le_at(*tail, *record + 12);
  const std::uint32_t directory_at = *u32le_at(*tail, *record + 16);
  // 0xFFFFFFFF marks a ZIP64 archive, far larger than any office document.
  if (directory_at == 0xFFFFFFFF || std::uint64_t{directory_at} + directory_size > record_at) return std::nullopt;
  auto directory = file.at(directory_at, std::min<std::size_t>(directory_size, kDeepReadBytes));
  if (!directory) return std::nullopt;

  OfficeParts office;
  std::size_t at = 0;
  while (has_at(*directory, at, "PK\x01\x02")) {
    auto name_length = u16le_at(*directory, at + 28);
    auto extra_length = u16le_at(*directory, at + 30);
    auto comment_length = u16le_at(*directory, at + 32);
    if (!name_length || !extra_length || !comment_length || directory->size() < at + 46 + *name_length) break;
    office.see(directory->substr(at + 46, *name_length));
    at += 46 + *name_length + *extra_length + *comment_length;
  }
  return office.format();
}

void OfficeParts::see(std::string_view entry_name) {
  if (entry_name == "[Content_Types].xml") content_types = true;
  if (kind) return;
  if (entry_name.starts_with("word/")) kind = Format::kDocx;
  if (entry_name.starts_with("xl/")) kind = Format::kXlsx;
  if (entry_name.starts_with("ppt/")) kind = Format::kPptx;
}

}  // namespace ordanex::signature
