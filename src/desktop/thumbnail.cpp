#include "desktop/thumbnail.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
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
// decode's bound each.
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

// The decoders' own state whatever the picture's size (zlib's window,
// libpng's and libwebp's tables), and the preview itself.
constexpr std::uint64_t kDecoderState = 1024 * 1024;

// What decoding the picture takes at most, counted from its header as the
// decoder allocates it. The GdkPixbuf loaders of PNG, BMP and GIF decode at
// full size: RGBA (RGB rows padded take no more), for PNG two rows of up to
// 8 bytes a pixel, for BMP one row; for GIF the screen plus a byte a pixel
// of its largest frame and, when a frame is disposed of by restoring the
// previous one, a copy of the screen. GIF and WebP keep a copy of the file
// (twice its size while it grows). WebP is scaled while decoding, with some
// rows of work: lossless coding still holds the whole picture as 4 bytes a
// pixel, lossy coding with alpha up to 3 bytes a pixel for the alpha plane
// and its decoding, lossy coding without alpha only rows; an animation is
// decoded whole at once, two canvases and each frame. JPEG is the decoder's own
// count (decode_jpeg_scaled); here the full-size RGB pixels only.
std::uint64_t decode_bytes(PictureKind kind, const PictureHeader& header, std::uint64_t file_bytes) {
  const std::uint64_t width = header.width;
  const std::uint64_t pixels = width * header.height;
  switch (kind) {
    case PictureKind::kPng: return pixels * 4 + width * 16 + kDecoderState;
    case PictureKind::kBmp: return pixels * 4 + width * 4 + kDecoderState;
    case PictureKind::kJpeg: return pixels * 3;
    case PictureKind::kGif:
      return pixels * (header.restores_previous ? 8 : 4) + header.largest_frame_pixels + 2 * file_bytes + kDecoderState;
    case PictureKind::kWebp: {
      const std::uint64_t per_pixel = header.frames > 1    ? 8 + 4 * std::uint64_t{header.frames}
                                      : header.lossless    ? 4
                                      : header.alpha_plane ? 3
                                                           : 0;
      return pixels * per_pixel + width * 64 + 2 * file_bytes + kDecoderState;
    }
  }
  return UINT64_MAX;
}

// What the loader's size-prepared handler sees and decides.
struct Decoding {
  PictureKind kind;
  PixelSize expected;  // as the header gave it
  PixelSize declared{};
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* decoding = static_cast<Decoding*>(data);
  decoding->declared = {static_cast<std::uint32_t>(std::max(width, 0)),
                        static_cast<std::uint32_t>(std::max(height, 0))};
  // Only the size that was counted may be decoded: a zero size tells the
  // loader to stop before it allocates anything.
  if (decoding->declared != decoding->expected) {
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  // WebP is decoded straight at the preview size: only a lossless
  // picture's own pixels are ever held whole.
  if (decoding->kind == PictureKind::kWebp) {
    const PixelSize target = thumbnail_size(width, height);
    gdk_pixbuf_loader_set_size(loader, static_cast<int>(target.width), static_cast<int>(target.height));
  }
}

// The first frame of a PNG, BMP, GIF or WebP picture, at full size or (WebP)
// already at the preview size; or none.
PixbufPtr decode(PictureKind kind, std::string_view bytes, const PictureHeader& header) {
  GError* error = nullptr;
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type(loader_type(kind), &error));
  if (!loader) {
    g_clear_error(&error);
    return nullptr;
  }
  Decoding decoding{kind, {header.width, header.height}};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &decoding);
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                               bytes.size(), &error) != FALSE;
  g_clear_error(&error);
  // Closing is needed whatever happened; it fails for data cut short.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &error) != FALSE;
  g_clear_error(&error);
  if (!written || !closed || decoding.declared != decoding.expected) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    return nullptr;
  }
  return PixbufPtr(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// A JPEG, decoded by libjpeg-turbo straight at about the preview size:
// several times faster than a full decode, and unlike the GdkPixbuf loader
// it runs in parallel with other decodes.
PixbufPtr decode_jpeg(std::string_view bytes, const PictureHeader& header, std::uint64_t max_decode_bytes) {
  const PixelSize target = thumbnail_size(header.width, header.height);
  auto decoded = decode_jpeg_scaled(bytes, target.width, target.height, max_decode_bytes);
  if (!decoded) return nullptr;
  PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(decoded->width),
                                  static_cast<int>(decoded->height)));
  if (!pixbuf) return nullptr;
  const std::size_t row_bytes = std::size_t{decoded->width} * 3;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  for (std::uint32_t y = 0; y < decoded->height; ++y) {
    std::memcpy(pixels + y * stride, decoded->pixels.data() + y * row_bytes, row_bytes);
  }
  return pixbuf;
}

// The picture shrunk to `width` x `height` (at most its own size) and laid
// over white. Each preview pixel is the average of the whole source pixels
// its box covers (the boxes share the source out, none left over), weighted
// by their opacity: a transparent pixel counts as white, a half transparent
// one half its colour, as a viewer shows it on a white page. Works through
// the source once and holds only one row of sums, whatever the reduction.
PixbufPtr shrink_on_white(GdkPixbuf* source, std::uint32_t width, std::uint32_t height) {
  const auto from_width = static_cast<std::uint64_t>(gdk_pixbuf_get_width(source));
  const auto from_height = static_cast<std::uint64_t>(gdk_pixbuf_get_height(source));
  PixbufPtr shrunk(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(width), static_cast<int>(height)));
  if (!shrunk || width == 0 || height == 0 || width > from_width || height > from_height) return nullptr;
  const int channels = gdk_pixbuf_get_n_channels(source);
  const bool alpha = gdk_pixbuf_get_has_alpha(source);
  const auto from_stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(source));
  const auto to_stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(shrunk.get()));
  const guchar* from = gdk_pixbuf_read_pixels(source);
  guchar* to = gdk_pixbuf_get_pixels(shrunk.get());
  // Per preview column: colour times opacity for each channel, and opacity.
  std::vector<std::uint64_t> sums(std::size_t{width} * 4);
  for (std::uint32_t ty = 0; ty < height; ++ty) {
    const std::uint64_t y_begin = ty * from_height / height, y_end = (ty + 1) * from_height / height;
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint64_t y = y_begin; y < y_end; ++y) {
      const guchar* row = from + y * from_stride;
      for (std::uint32_t tx = 0; tx < width; ++tx) {
        std::uint64_t* sum = &sums[std::size_t{tx} * 4];
        const std::uint64_t x_end = (tx + 1) * from_width / width;
        for (std::uint64_t x = tx * from_width / width; x < x_end; ++x) {
          const guchar* pixel = row + x * channels;
          const unsigned opacity = alpha ? pixel[3] : 255;
          sum[0] += pixel[0] * opacity;
          sum[1] += pixel[1] * opacity;
          sum[2] += pixel[2] * opacity;
          sum[3] += opacity;
        }
      }
    }
    guchar* out = to + ty * to_stride;
    for (std::uint32_t tx = 0; tx < width; ++tx) {
      const std::uint64_t count = ((tx + 1) * from_width / width - tx * from_width / width) * (y_end - y_begin);
      const std::uint64_t* sum = &sums[std::size_t{tx} * 4];
      const std::uint64_t full = 255 * count;
      for (int c = 0; c < 3; ++c) {
        out[3 * tx + c] = static_cast<guchar>((sum[c] + 255 * (full - sum[3]) + full / 2) / full);
      }
    }
  }
  return shrunk;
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
  return make_thumbnail_data_url(path, kThumbnailMaxPixelBytes);
}

std::optional<std::string> make_thumbnail_data_url(const std::filesystem::path& path, std::uint64_t max_decode_bytes) {
  // A path with a NUL byte would open a shorter path than the one named.
  if (!has_thumbnail_extension(path) || path.native().find('\0') != std::string::npos) return std::nullopt;
  Turn turn;
  auto file = open_regular_readonly(path);
  if (!file) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(file->info.st_size);
  if (size > kThumbnailMaxFileBytes) return std::nullopt;
  // One byte more than the file holds tells a file that grew since it was
  // opened: it is being written, and is left for a later look.
  auto bytes = read_at_most(*file, size + 1);
  if (!bytes || bytes->size() > size) return std::nullopt;

  const auto kind = sniff_picture_kind(std::string_view(*bytes).substr(0, 16));
  if (!kind) return std::nullopt;
  const auto header = read_picture_header(*kind, *bytes);
  if (!header || decode_bytes(*kind, *header, size) > max_decode_bytes) return std::nullopt;
  if (!picture_is_complete(*kind, *bytes)) return std::nullopt;

  PixbufPtr picture =
      *kind == PictureKind::kJpeg ? decode_jpeg(*bytes, *header, max_decode_bytes) : decode(*kind, *bytes, *header);
  bytes->clear();
  bytes->shrink_to_fit();
  if (!picture) return std::nullopt;
  // Straight from the decoded picture to the preview: no full-size copy.
  const PixelSize target = thumbnail_size(header->width, header->height);
  if (static_cast<std::uint32_t>(gdk_pixbuf_get_width(picture.get())) != target.width ||
      static_cast<std::uint32_t>(gdk_pixbuf_get_height(picture.get())) != target.height ||
      gdk_pixbuf_get_has_alpha(picture.get())) {
    picture = shrink_on_white(picture.get(), target.width, target.height);
    if (!picture) return std::nullopt;
  }
  auto jpeg = encode(picture.get(), header->grey);
  if (!jpeg) return std::nullopt;
  return data_url(*jpeg);
}

}  // namespace ordanex
