#include "desktop/thumbnail.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "desktop/jpeg_decoder.hpp"
#include "desktop/jpeg_encoder.hpp"
#include "desktop/picture_header.hpp"
#include "desktop/thumbnail_size.hpp"
#include "fs/read_file.hpp"

namespace ordanex {
namespace {

constexpr int kJpegQuality = 75;

// Bounds the memory of previews made at once: up to 16 MiB read and one
// decoded picture each.
std::counting_semaphore<4> decode_turns(4);

class Turn {
 public:
  Turn() { decode_turns.acquire(); }
  ~Turn() { decode_turns.release(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
};

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref>;
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, GObjectUnref>;

const char* loader_type(PictureKind kind) {
  switch (kind) {
    case PictureKind::kPng: return "png";
    case PictureKind::kJpeg: return "jpeg";
    case PictureKind::kGif: return "gif";
    case PictureKind::kWebp: return "webp";
    case PictureKind::kBmp: return "bmp";
  }
  return "";
}

std::uint64_t pixel_bytes(PictureKind kind, std::uint64_t width, std::uint64_t height) {
  return width * height * (kind == PictureKind::kJpeg ? 3 : 4);
}

// What the loader's size-prepared handler sees and decides.
struct Decoding {
  PictureKind kind;
  PixelSize declared{};
  bool too_large = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* decoding = static_cast<Decoding*>(data);
  if (width <= 0 || height <= 0 ||
      pixel_bytes(decoding->kind, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)) >
          kThumbnailMaxPixelBytes) {
    decoding->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);  // whatever still gets decoded stays tiny
    return;
  }
  decoding->declared = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  // A (CMYK) JPEG is decoded straight at (about) the preview size: libjpeg
  // scales while it decodes, which is several times faster.
  if (decoding->kind == PictureKind::kJpeg) {
    const PixelSize target = thumbnail_size(decoding->declared.width, decoding->declared.height);
    gdk_pixbuf_loader_set_size(loader, static_cast<int>(target.width), static_cast<int>(target.height));
  }
}

// The first frame of the picture, or none.
std::optional<std::pair<PixbufPtr, PixelSize>> decode(PictureKind kind, std::string_view bytes) {
  GError* error = nullptr;
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type(loader_type(kind), &error));
  if (!loader) {
    g_clear_error(&error);
    return std::nullopt;
  }
  Decoding decoding{kind};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &decoding);
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                               bytes.size(), &error) != FALSE;
  g_clear_error(&error);
  // Closing is needed whatever happened; it fails for data cut short.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &error) != FALSE;
  g_clear_error(&error);
  if (!written || !closed || decoding.too_large || decoding.declared.width == 0) return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    return std::nullopt;
  }
  return std::make_pair(PixbufPtr(GDK_PIXBUF(g_object_ref(pixbuf))), decoding.declared);
}

// A colour or grey JPEG, decoded by libjpeg-turbo straight at about the
// preview size: several times faster than a full decode, and unlike the
// GdkPixbuf loader it runs in parallel with other decodes.
std::optional<std::pair<PixbufPtr, PixelSize>> decode_jpeg(std::string_view bytes, const PictureHeader& header) {
  const PixelSize target = thumbnail_size(header.width, header.height);
  auto decoded = decode_jpeg_scaled(bytes, target.width, target.height, kThumbnailMaxPixelBytes);
  if (!decoded) return std::nullopt;
  PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(decoded->width),
                                  static_cast<int>(decoded->height)));
  if (!pixbuf) return std::nullopt;
  const std::size_t row_bytes = std::size_t{decoded->width} * 3;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  for (std::uint32_t y = 0; y < decoded->height; ++y) {
    std::memcpy(pixels + y * stride, decoded->pixels.data() + y * row_bytes, row_bytes);
  }
  return std::make_pair(std::move(pixbuf), PixelSize{header.width, header.height});
}

// The colour channels alone: alpha is dropped as it is, not blended.
PixbufPtr without_alpha(GdkPixbuf* source) {
  const int width = gdk_pixbuf_get_width(source);
  const int height = gdk_pixbuf_get_height(source);
  PixbufPtr opaque(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  if (!opaque) return nullptr;
  const int channels = gdk_pixbuf_get_n_channels(source);
  const int from_stride = gdk_pixbuf_get_rowstride(source);
  const int to_stride = gdk_pixbuf_get_rowstride(opaque.get());
  const guchar* from = gdk_pixbuf_read_pixels(source);
  guchar* to = gdk_pixbuf_get_pixels(opaque.get());
  for (int y = 0; y < height; ++y) {
    const guchar* in = from + static_cast<std::size_t>(y) * from_stride;
    guchar* out = to + static_cast<std::size_t>(y) * to_stride;
    for (int x = 0; x < width; ++x) {
      out[3 * x] = in[channels * x];
      out[3 * x + 1] = in[channels * x + 1];
      out[3 * x + 2] = in[channels * x + 2];
    }
  }
  return opaque;
}

std::optional<std::string> encode(GdkPixbuf* pixbuf, bool grey) {
  const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  if (!grey) return encode_baseline_jpeg(pixels, width, height, stride, 3, kJpegQuality);
  // A grey picture decodes to equal red, green and blue: keep one.
  std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) luma[y * width + x] = pixels[y * stride + 3 * x];
  }
  return encode_baseline_jpeg(luma.data(), width, height, width, 1, kJpegQuality);
}

std::string data_url(const std::string& jpeg) {
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size());
  std::string url = "data:image/jpeg;base64,";
  url += base64;
  g_free(base64);
  return url;
}

}  // namespace

bool has_thumbnail_extension(const std::filesystem::path& path) {
  const std::string extension = path.filename().extension().string();
  if (extension.size() < 2 || !is_valid_utf8(extension)) return false;
  static constexpr std::array<std::string_view, 8> kAccepted = {"jpg", "jpeg", "png", "gif",
                                                                "bmp", "webp", "ico", "svg"};
  const std::string lower = to_lower(std::string_view(extension).substr(1));
  for (std::string_view accepted : kAccepted) {
    if (lower == accepted) return true;
  }
  return false;
}

std::optional<std::string> make_thumbnail_data_url(const std::filesystem::path& path) {
  // A path with a NUL byte would open a shorter path than the one named.
  if (!has_thumbnail_extension(path) || path.native().find('\0') != std::string::npos) return std::nullopt;
  Turn turn;
  auto file = open_regular_readonly(path);
  if (!file || static_cast<std::uint64_t>(file->info.st_size) > kThumbnailMaxFileBytes) return std::nullopt;
  // One byte more than allowed tells a file that grew since it was opened.
  auto bytes = read_at_most(*file, kThumbnailMaxFileBytes + 1);
  if (!bytes || bytes->size() > kThumbnailMaxFileBytes) return std::nullopt;

  const auto kind = sniff_picture_kind(std::string_view(*bytes).substr(0, 16));
  if (!kind) return std::nullopt;
  const auto header = read_picture_header(*kind, *bytes);
  if (!header || pixel_bytes(*kind, header->width, header->height) > kThumbnailMaxPixelBytes) return std::nullopt;
  if (!picture_is_complete(*kind, *bytes)) return std::nullopt;

  // CMYK JPEGs need the loader's own colour conversion.
  auto decoded = *kind == PictureKind::kJpeg && header->jpeg_components != 4 ? decode_jpeg(*bytes, *header)
                                                                             : decode(*kind, *bytes);
  bytes->clear();
  bytes->shrink_to_fit();
  if (!decoded) return std::nullopt;
  auto& [pixbuf, size] = *decoded;

  PixbufPtr picture = gdk_pixbuf_get_has_alpha(pixbuf.get()) ? without_alpha(pixbuf.get()) : std::move(pixbuf);
  if (!picture) return std::nullopt;
  const PixelSize target = thumbnail_size(size.width, size.height);
  if (static_cast<std::uint32_t>(gdk_pixbuf_get_width(picture.get())) != target.width ||
      static_cast<std::uint32_t>(gdk_pixbuf_get_height(picture.get())) != target.height) {
    picture.reset(gdk_pixbuf_scale_simple(picture.get(), static_cast<int>(target.width),
                                          static_cast<int>(target.height), GDK_INTERP_BILINEAR));
    if (!picture) return std::nullopt;
  }
  auto jpeg = encode(picture.get(), header->grey);
  if (!jpeg) return std::nullopt;
  return data_url(*jpeg);
}

}  // namespace ordanex
