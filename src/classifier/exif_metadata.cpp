// EXIF through exiv2, which throws on damaged input and logs to standard
// error by default: both are kept inside this file.

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <sys/mman.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

#include "classifier/descriptor_reader.hpp"
#include "classifier/media_readers.hpp"

namespace ordanex {
namespace {

void ignore_exiv2_message(int, const char*) {}

std::mutex xmp_toolkit_mutex;

void lock_xmp_toolkit(void* data, bool lock) {
  auto* mutex = static_cast<std::mutex*>(data);
  if (lock) {
    mutex->lock();
  } else {
    mutex->unlock();
  }
}

// Once per process, before the first read on any thread: exiv2's log is
// silenced, and its XMP toolkit (reached while reading JPEGs with XMP) gets
// a lock so parallel reads are safe.
void prepare_exiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(ignore_exiv2_message);
    Exiv2::XmpParser::initialize(lock_xmp_toolkit, &xmp_toolkit_mutex);
    Exiv2::enableBMFF(true);
  });
}

// The first string of an ASCII field, or nothing for a field of another type.
std::optional<std::string> first_ascii_string(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->typeId() != Exiv2::asciiString) return std::nullopt;
  std::string text = it->toString();
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

// A field holding exactly one SHORT or LONG.
std::optional<std::uint32_t> single_unsigned(const Exiv2::ExifData::const_iterator& it) {
  if (it->count() != 1) return std::nullopt;
  if (it->typeId() != Exiv2::unsignedShort && it->typeId() != Exiv2::unsignedLong) return std::nullopt;
  const long value = it->toLong(0);
  if (value < 0 || value > static_cast<long>(UINT32_MAX)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

MediaMetadata read_fields(const Exiv2::ExifData& exif) {
  MediaMetadata meta;
  if (auto date = first_ascii_string(exif, "Exif.Photo.DateTimeOriginal")) {
    meta.captured_at = parse_exif_date_time(*date);
  }
  meta.camera_model = first_ascii_string(exif, "Exif.Image.Model");
  auto width = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
  auto height = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
  if (width != exif.end() && height != exif.end()) {
    meta.pixel_width = single_unsigned(width);
    meta.pixel_height = single_unsigned(height);
  }
  return meta;
}

// Digits from `at` to the first of `stop` (or the end when `stop` is 0); at
// least one and at most `max_digits` of them.
std::optional<int> number_until(std::string_view text, std::size_t& at, char stop, int max_digits) {
  const std::size_t end = stop == '\0' ? text.size() : text.find(stop, at);
  if (end == std::string_view::npos || end == at || end - at > static_cast<std::size_t>(max_digits)) {
    return std::nullopt;
  }
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, value);
  if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
  at = end + (stop == '\0' ? 0 : 1);
  return value;
}

// exiv2's view of a file already open: reads come from the reader (the head
// already in memory, then positional reads on the same descriptor), so the
// file is never opened again by path, and nothing can be written. Behaves as
// exiv2's own file reader does where its parsers can tell: a read past the
// end comes back short and sets eof(), a seek past the end is allowed, a
// seek clears eof(), and mmap() maps the whole file read-only.
class DescriptorIo final : public Exiv2::BasicIo {
 public:
  explicit DescriptorIo(DescriptorReader& reader) : reader_(reader) {}
  ~DescriptorIo() override { DescriptorIo::munmap(); }

  int open() override {
    position_ = 0;
    eof_ = false;
    return 0;
  }
  int close() override { return munmap(); }

  long write(const Exiv2::byte*, long) override { return 0; }
  long write(Exiv2::BasicIo&) override { return 0; }
  int putb(Exiv2::byte) override { return EOF; }
  void transfer(Exiv2::BasicIo&) override { throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "transfer"); }

  long read(Exiv2::byte* buffer, long count) override {
    if (count <= 0) return 0;
    const auto want = static_cast<std::size_t>(count);
    const std::size_t got = reader_.read(position_, reinterpret_cast<std::byte*>(buffer), want);
    position_ += got;
    if (got < want) eof_ = true;
    return static_cast<long>(got);
  }

  Exiv2::DataBuf read(long count) override {
    // A length field of a damaged file must not size the buffer.
    if (count < 0 || static_cast<std::uint64_t>(count) > reader_.size()) {
      throw Exiv2::Error(Exiv2::kerInvalidMalloc);
    }
    Exiv2::DataBuf buffer(count);
    buffer.size_ = read(buffer.pData_, count);
    return buffer;
  }

  int getb() override {
    Exiv2::byte b = 0;
    return read(&b, 1) == 1 ? b : EOF;
  }

  int seek(long offset, Position from) override {
    long base = 0;
    if (from == Exiv2::BasicIo::cur) base = static_cast<long>(position_);
    if (from == Exiv2::BasicIo::end) base = static_cast<long>(reader_.size());
    if ((offset < 0 && offset < -base) || (offset > 0 && offset > LONG_MAX - base)) return 1;
    position_ = static_cast<std::uint64_t>(base + offset);
    eof_ = false;
    return 0;
  }

  Exiv2::byte* mmap(bool writeable) override {
    if (writeable) throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "writeable mmap");
    munmap();
    const std::uint64_t length = reader_.size();
    void* area = length == 0 ? MAP_FAILED : ::mmap(nullptr, length, PROT_READ, MAP_SHARED, reader_.fd(), 0);
    if (area == MAP_FAILED) throw Exiv2::Error(Exiv2::kerCallFailed, path(), "mmap");
    mapped_ = static_cast<Exiv2::byte*>(area);
    mapped_length_ = length;
    return mapped_;
  }

  int munmap() override {
    if (mapped_ == nullptr) return 0;
    const int rc = ::munmap(mapped_, mapped_length_);
    mapped_ = nullptr;
    mapped_length_ = 0;
    return rc == 0 ? 0 : 1;
  }

  long tell() const override { return static_cast<long>(position_); }
  std::size_t size() const override { return static_cast<std::size_t>(reader_.size()); }
  bool isopen() const override { return true; }
  int error() const override { return reader_.failed() ? 1 : 0; }
  bool eof() const override { return eof_; }
  std::string path() const override { return reader_.file().path.string(); }

 private:
  DescriptorReader& reader_;
  std::uint64_t position_ = 0;
  bool eof_ = false;
  Exiv2::byte* mapped_ = nullptr;
  std::uint64_t mapped_length_ = 0;
};

}  // namespace

std::optional<std::chrono::local_seconds> parse_exif_date_time(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  // A sign is no digit: from_chars would take "-5", so refuse it here.
  if (text.find_first_of("+-") != std::string_view::npos) return std::nullopt;
  std::size_t at = 0;
  auto year = number_until(text, at, ':', 4);
  auto month = year ? number_until(text, at, ':', 2) : std::nullopt;
  auto day = month ? number_until(text, at, ' ', 2) : std::nullopt;
  auto hour = day ? number_until(text, at, ':', 2) : std::nullopt;
  auto minute = hour ? number_until(text, at, ':', 2) : std::nullopt;
  auto second = minute ? number_until(text, at, '\0', 2) : std::nullopt;
  if (!second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return std::chrono::local_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second);
}

MediaMetadata read_exif_metadata(DescriptorReader& reader) {
  prepare_exiv2();
  try {
    // HEIF pictures: their Exif item as libheif finds it. exiv2's own reader
    // of these containers is left for the files libheif cannot parse.
    if (is_heif_content(reader)) {
      if (auto tiff = read_heif_exif(reader)) {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff->data()),
                                  static_cast<std::uint32_t>(tiff->size()));
        return read_fields(exif);
      }
    }
    // exiv2 reads the descriptor already checked as a regular file, so it
    // never sees a path a FIFO could have replaced.
    auto image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new DescriptorIo(reader)));
    if (image.get() == nullptr) return {};
    image->readMetadata();
    return read_fields(image->exifData());
  } catch (const Exiv2::AnyError&) {
    return {};
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace ordanex
