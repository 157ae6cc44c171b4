// The Exif item of HEIF, HEIC and AVIF pictures through libheif, which
// finds it in the files phones and image tools write (exiv2's own reader
// of these containers misses it in many of them).

#include <libheif/heif.h>

#include <array>
#include <memory>

#include "classifier/descriptor_reader.hpp"
#include "classifier/media_readers.hpp"

namespace ordanex {
namespace {

// libheif reads the file through the reader already open on it.
struct ReadPosition {
  DescriptorReader& reader;
  std::uint64_t position = 0;
};

int64_t get_position(void* data) { return static_cast<int64_t>(static_cast<ReadPosition*>(data)->position); }

int read(void* out, size_t size, void* data) {
  auto* at = static_cast<ReadPosition*>(data);
  const std::size_t got = at->reader.read(at->position, static_cast<std::byte*>(out), size);
  at->position += got;
  return got == size ? 0 : 1;
}

int seek(int64_t position, void* data) {
  auto* at = static_cast<ReadPosition*>(data);
  if (position < 0 || static_cast<std::uint64_t>(position) > at->reader.size()) return 1;
  at->position = static_cast<std::uint64_t>(position);
  return 0;
}

heif_reader_grow_status wait_for_file_size(int64_t target_size, void* data) {
  const auto* at = static_cast<ReadPosition*>(data);
  return target_size >= 0 && static_cast<std::uint64_t>(target_size) <= at->reader.size()
             ? heif_reader_grow_status_size_reached
             : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader kReader{1, get_position, read, seek, wait_for_file_size};

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};

// The TIFF structure inside an Exif item: after its first four bytes, the
// big-endian offset of the TIFF header from there (some writers put
// "Exif\0\0" in between).
std::optional<std::string> tiff_of_exif_item(const std::string& item) {
  if (item.size() < 4) return std::nullopt;
  const std::uint64_t offset = std::uint64_t{static_cast<unsigned char>(item[0])} << 24 |
                               static_cast<unsigned char>(item[1]) << 16 | static_cast<unsigned char>(item[2]) << 8 |
                               static_cast<unsigned char>(item[3]);
  if (offset > item.size() - 4) return std::nullopt;
  std::string tiff = item.substr(4 + offset);
  if (tiff.starts_with(std::string_view("Exif\0\0", 6))) tiff.erase(0, 6);
  if (!tiff.starts_with("II*") && !tiff.starts_with(std::string_view("MM\0*", 4))) return std::nullopt;
  return tiff;
}

}  // namespace

bool is_heif_content(DescriptorReader& reader) {
  std::array<std::byte, 64> head{};
  const std::size_t got = reader.read(0, head.data(), head.size());
  return heif_check_filetype(reinterpret_cast<const uint8_t*>(head.data()), static_cast<int>(got)) != heif_filetype_no;
}

std::optional<std::string> read_heif_exif(DescriptorReader& reader) {
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return std::nullopt;
  ReadPosition position{reader};
  if (heif_context_read_from_reader(context.get(), &kReader, &position, nullptr).code != heif_error_Ok) {
    return std::nullopt;
  }
  heif_image_handle* primary = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) return std::nullopt;
  std::unique_ptr<heif_image_handle, HandleRelease> handle(primary);
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) != 1) return std::nullopt;
  // The item lies in the file, so a size beyond the file's is a damaged box.
  const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
  if (size == 0 || size > reader.size()) return std::nullopt;
  std::string item(size, '\0');
  if (heif_image_handle_get_metadata(handle.get(), id, item.data()).code != heif_error_Ok) return std::nullopt;
  return tiff_of_exif_item(item);
}

}  // namespace ordanex
