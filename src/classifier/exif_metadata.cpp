// EXIF through exiv2, which throws on damaged input and logs to standard
// error by default: both are kept inside this file.

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <charconv>
#include <exception>
#include <mutex>
#include <string>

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

MediaMetadata read_exif_metadata(const ReadOnlyFile& file) {
  prepare_exiv2();
  try {
    // The descriptor's own entry reopens this very (regular) file, so exiv2
    // never sees a path a FIFO could have replaced. Its file reader buffers.
    auto image = Exiv2::ImageFactory::open("/proc/self/fd/" + std::to_string(file.fd.get()), false);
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
