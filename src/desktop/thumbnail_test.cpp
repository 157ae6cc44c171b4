/*
 * Tests the preview maker end to end on files in a temporary folder. Each result is read back by
 * open_data_url, which checks the data URL prefix, decodes the JPEG with gdk-pixbuf and records
 * its size, centre pixel and component count. The cases cover every accepted kind, the refusals in
 * the order the header lists them, the exact file-size limit, the quality tables, transparency
 * over white, grey and CMYK input, and concurrent callers. Under the address sanitizer, a heap
 * counter hooked into the allocator checks that one decode stays within a reduced bound, and that
 * oversized pictures are refused before anything is decoded. The header reader is tested on its
 * own.
 */
#include "desktop/thumbnail.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "desktop/jpeg_encoder.hpp"
#include "desktop/picture_fixtures.hpp"
#include "desktop/picture_header.hpp"
#include "desktop/thumbnail_size.hpp"
#include "testing/temp_dir.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator interface (GCC installs no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
// Gives the size of a live block, which on_free needs because the free hook is passed only the
// pointer.
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

namespace ordanex {
namespace {

namespace fs = std::filesystem;

using fixtures::pixbuf_picture;

// A picture of noise, so its compressed pixel data is large enough to cut.
std::string noisy_picture(const char* format, int width, int height) {
  // An RGB buffer without alpha; the loop below fills every byte of it.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  std::uint32_t state = 12345;
  // Runs over rowstride x height bytes, so the padding at the end of each row is filled too.
  for (int i = 0; i < gdk_pixbuf_get_rowstride(pixbuf) * height; ++i) {
    // A linear congruential step with a fixed seed, so the noise is the same on every run and a
    // cut file fails the same way each time. Only the top byte is kept, because the low bits of
    // such a generator repeat with short periods.
    state = state * 1664525u + 1013904223u;
    pixels[i] = static_cast<guchar>(state >> 24);
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  // GLib allocates the encoded buffer, so it is copied into bytes and then released with g_free.
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
  g_object_unref(pixbuf);
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// A 1 x 1 GIF89a.
const std::string kTinyGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00!\xf9\x04\x00\x00\x00\x00\x00"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

// What open_data_url recovers from a preview: the raw JPEG bytes, its decoded size, the component
// count from its frame header and the RGB of its centre pixel.
struct Thumbnail {
  std::string jpeg;
  int width = 0;
  int height = 0;
  int channels = 0;
  // Filled only when gdk-pixbuf decoded the JPEG; otherwise it stays all zeros.
  std::array<int, 3> centre{};
};

// Checks the data URL's form and decodes the JPEG inside it.
std::optional<Thumbnail> open_data_url(const std::optional<std::string>& url) {
  // An absent preview passes through as absent, so callers can compare with nullopt or assert
  // has_value.
  if (!url) return std::nullopt;
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(url->starts_with(prefix));
  gsize size = 0;
  // Decodes the text after the prefix. The result is GLib memory, copied into jpeg and then freed.
  guchar* raw = g_base64_decode(url->c_str() + prefix.size(), &size);
  Thumbnail thumbnail;
  thumbnail.jpeg.assign(reinterpret_cast<const char*>(raw), size);
  g_free(raw);
  // Forces the JPEG loader, so the bytes must decode as JPEG and not merely as any picture
  // gdk-pixbuf can recognise.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(thumbnail.jpeg.data()), thumbnail.jpeg.size(),
                          nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  // The pixbuf belongs to the loader and is read only before the loader is released below.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  EXPECT_NE(pixbuf, nullptr);
  if (pixbuf != nullptr) {
    thumbnail.width = gdk_pixbuf_get_width(pixbuf);
    thumbnail.height = gdk_pixbuf_get_height(pixbuf);
    // Row height/2 and column width/2: for a 96 x 72 preview that is row 36, column 48.
    const guchar* centre = gdk_pixbuf_read_pixels(pixbuf) + (thumbnail.height / 2) * gdk_pixbuf_get_rowstride(pixbuf) +
                           (thumbnail.width / 2) * gdk_pixbuf_get_n_channels(pixbuf);
    thumbnail.centre = {centre[0], centre[1], centre[2]};
  }
  g_object_unref(loader);
  // The frame header: baseline (SOF0), and its number of components.
  const std::size_t sof = thumbnail.jpeg.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos) << "not a baseline JPEG";
  // Nine bytes past the marker come after the marker (2), the segment length (2), the precision
  // (1), the height (2) and the width (2), so this byte is the component count: 3 for colour, 1
  // for grey.
  if (sof != std::string::npos) thumbnail.channels = static_cast<unsigned char>(thumbnail.jpeg[sof + 9]);
  return thumbnail;
}

// Each case is the expected result of thumbnail_size. For 100000 x 7 the height is 7 x 0.00096,
// which rounds to 0, so it is clamped up to 1. For 300 x 299 the box height of 95 sets the ratio,
// which gives 95 x 95.
TEST(ThumbnailSize, FitsTheLongerSideIntoTheBox) {
  struct Case {
    std::uint32_t width, height;
    PixelSize expected;
  };
  const Case kCases[] = {
      {4000, 3000, {96, 72}}, {1920, 1080, {96, 54}}, {1000, 333, {93, 31}}, {300, 299, {95, 95}},
      {50, 40, {50, 40}},     {96, 96, {96, 96}},     {97, 97, {96, 96}},    {1000, 1, {96, 1}},
      {1, 1000, {1, 96}},     {3000, 4000, {72, 96}}, {100000, 7, {96, 1}},  {65535, 65535, {96, 96}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(thumbnail_size(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

class ThumbnailTest : public ::testing::Test {
 protected:
  // Writes bytes under name in dir_ and returns the path that was written.
  fs::path put(const std::string& name, const std::string& bytes) { return dir_.write(name, bytes); }
  testing::TempDir dir_;
};

// Expected sizes follow thumbnail_size, and every result must be a three-component baseline JPEG.
// The last three cases put PNG content under jpg, ico and svg names: the content, not the
// extension, picks the decoder, so they still succeed.
TEST_F(ThumbnailTest, MakesBaselineJpegOfEveryDecodableKind) {
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
  };
  const std::vector<Case> cases = {
      {"a.png", pixbuf_picture("png", 50, 40), 50, 40},
      {"b.jpg", pixbuf_picture("jpeg", 4000, 3000), 96, 72},
      {"c.jpeg", pixbuf_picture("jpeg", 97, 97), 96, 96},
      {"d.gif", kTinyGif, 1, 1},
      {"e.bmp", pixbuf_picture("bmp", 1000, 333), 93, 31},
      {"f.webp", pixbuf_picture("webp", 300, 299), 95, 95},
      {"upper.JPG", pixbuf_picture("jpeg", 1000, 1), 96, 1},
      {"png-content.jpg", pixbuf_picture("png", 1920, 1080), 96, 54},
      {"png-content.ico", pixbuf_picture("png", 20, 10), 20, 10},
      {"png-content.svg", pixbuf_picture("png", 10, 20), 10, 20},
  };
  for (const Case& c : cases) {
    // Tags any failure with the file name, since all cases share the same assertions.
    SCOPED_TRACE(c.name);
    auto thumbnail = open_data_url(make_thumbnail_data_url(put(c.name, c.bytes)));
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->width, c.width);
    EXPECT_EQ(thumbnail->height, c.height);
    EXPECT_EQ(thumbnail->channels, 3);
  }
}

// Each path must give no preview. The cases follow the header's order of refusals: extension, file
// type and size, content sniffing, the decode bound, then data cut short.
TEST_F(ThumbnailTest, RefusesWhatItCannotOrMustNotDecode) {
  const std::string png = pixbuf_picture("png", 40, 30);
  // Keeps the first half, so the header is intact and the kind is recognised but the pixel data
  // ends early. Noisy pictures make the compressed data large enough for half of it to be missing.
  auto cut = [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); };
  // Keeps the first 16 bytes of a real PNG and follows them with a replacement header, so only the
  // declared size can cause the refusal.
  std::string huge_header = png.substr(0, 16) + std::string("\x00\x00\x75\x30\x00\x00\x75\x30\x08\x02\x00\x00\x00", 13);
  // The padding gives the decoder data to read, so the refusal must come from the size count made
  // before decoding.
  huge_header.resize(1024, '\x11');  // 30000 x 30000 declared by a 1 KB file
  std::string huge_gif = kTinyGif;
  huge_gif[6] = huge_gif[7] = huge_gif[8] = huge_gif[9] = '\xff';  // 65535 x 65535
  // The FIFO and the link to /dev/zero carry an accepted extension, so they get past the extension
  // check and must be stopped by the file-type check without blocking or reading without end.
  const fs::path fifo = dir_ / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.png");
  fs::create_directories(dir_ / "folder.png");
  std::string too_long = pixbuf_picture("jpeg", 8, 8);
  // One byte past the limit. The decoder would ignore zeros after the picture's end, so only the
  // size check can refuse this file.
  too_long.resize(kThumbnailMaxFileBytes + 1, '\0');
  // Real ICO content: its extension is accepted, but the sniffing step refuses it.
  std::string ico_data = pixbuf_picture("ico", 16, 16);

  struct Case {
    const char* name;
    fs::path path;
  };
  const std::vector<Case> cases = {
      {"no extension", put("photo", png)},
      {"extension not accepted", put("photo.txt", png)},
      {"only a point before the name", put(".png", png)},
      {"icon data", put("icon.ico", ico_data)},
      {"svg content", put("drawing.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)")},
      {"text named .jpg", put("text.jpg", "just some words, no picture")},
      {"truncated png", put("cut.png", cut(noisy_picture("png", 64, 48)))},
      {"truncated jpeg", put("cut.jpg", cut(noisy_picture("jpeg", 64, 48)))},
      {"truncated webp", put("cut.webp", cut(noisy_picture("webp", 64, 48)))},
      {"truncated bmp", put("cut.bmp", cut(noisy_picture("bmp", 64, 48)))},
      {"truncated gif", put("cut.gif", kTinyGif.substr(0, 30))},
      {"a 30000 x 30000 header on a 1 KB file", put("huge.png", huge_header)},
      {"a 65535 x 65535 gif screen", put("huge.gif", huge_gif)},
      {"one byte over 16 MiB", put("long.jpg", too_long)},
      {"empty file", put("empty.png", "")},
      {"missing file", dir_ / "missing.png"},
      {"a NUL byte before the extension",
       fs::path(put("real.jpg", pixbuf_picture("jpeg", 8, 8)).string() + std::string("\0.png", 5))},
      {"a folder", dir_ / "folder.png"},
      {"a FIFO (never waits for a writer)", fifo},
      {"a link to an endless device", dir_ / "zero.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_thumbnail_data_url(c.path), std::nullopt) << c.name;
  }
}

// A real JPEG padded with zeros to exactly 16 MiB. The limit is inclusive, so it is decoded, and
// 200 x 100 fits to 96 x 48.
TEST_F(ThumbnailTest, FileOfExactlyTheLimitIsAccepted) {
  std::string jpeg = pixbuf_picture("jpeg", 200, 100);
  jpeg.resize(kThumbnailMaxFileBytes, '\0');  // decoders stop at the end-of-image marker
  auto thumbnail = open_data_url(make_thumbnail_data_url(put("limit.jpg", jpeg)));
  ASSERT_TRUE(thumbnail.has_value());
  EXPECT_EQ(thumbnail->width, 96);
  EXPECT_EQ(thumbnail->height, 48);
}

TEST_F(ThumbnailTest, QualityIs75WithTheStandardTables) {
  auto thumbnail = open_data_url(make_thumbnail_data_url(put("q.png", pixbuf_picture("png", 64, 64))));
  ASSERT_TRUE(thumbnail.has_value());
  // The first entries of the standard luminance (16) and chrominance (17)
  // tables, scaled for quality 75 (factor 50%): 8 and 9.
  const std::size_t dqt = thumbnail->jpeg.find("\xFF\xDB");
  ASSERT_NE(dqt, std::string::npos);
  // Five bytes past the marker is the first table entry, after the marker (2), the segment length
  // (2) and the precision-and-id byte (1).
  EXPECT_EQ(static_cast<unsigned char>(thumbnail->jpeg[dqt + 5]), 8);
  // Looks for table 1's precision-and-id byte followed by its first entry, that is, a chrominance
  // table that starts with 9.
  const std::size_t second = thumbnail->jpeg.find("\x01\x09", dqt + 5);
  EXPECT_NE(second, std::string::npos) << "chrominance table starting with 9";
}

// A transparent picture is shown as it looks on a white page: what is
// stored under fully transparent pixels (here red, or black) never shows.
TEST_F(ThumbnailTest, TransparentPicturesLieOnWhite) {
  struct Case {
    const char* name;
    std::string bytes;
    std::array<int, 3> centre;
  };
  // half.png is 0x3366CC at alpha 0x80 (about one half) over white. For red, 51 x 0.5 + 255 x 0.5
  // = 153; green and blue give 178 and 229 the same way.
  const std::vector<Case> cases = {
      {"clear.png", pixbuf_picture("png", 200, 200, true, 0xFF000000), {255, 255, 255}},
      {"small-clear.png", pixbuf_picture("png", 40, 30, true, 0x00000000), {255, 255, 255}},
      {"half.png", pixbuf_picture("png", 300, 100, true, 0x3366CC80), {153, 178, 229}},
      {"clear.webp", fixtures::flat_lossless_webp(500, 400, 0, 0, 0, 0), {255, 255, 255}},
      {"undefined-pixels.bmp", fixtures::run_length_bmp(300, 200), {255, 255, 255}},
      {"opaque.png", pixbuf_picture("png", 200, 200, true, 0x3366CCFF), {0x33, 0x66, 0xCC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto thumbnail = open_data_url(make_thumbnail_data_url(put(c.name, c.bytes)));
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->channels, 3);
    // The tolerance of 4 per channel allows for JPEG rounding and for the averaging done when
    // shrinking.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(thumbnail->centre[i], c.centre[i], 4) << "channel " << i;
  }
}

// A one-component JPEG must give a one-component preview, with 300 x 200 fitted to 96 x 64.
TEST_F(ThumbnailTest, GreyPictureStaysGrey) {
  std::vector<std::uint8_t> grey(300 * 200, 128);
  auto jpeg = encode_baseline_jpeg(grey.data(), 300, 200, 300, 1, 90);
  ASSERT_TRUE(jpeg.has_value());
  auto thumbnail = open_data_url(make_thumbnail_data_url(put("grey.jpg", *jpeg)));
  ASSERT_TRUE(thumbnail.has_value());
  EXPECT_EQ(thumbnail->channels, 1);
  EXPECT_EQ(thumbnail->width, 96);
  EXPECT_EQ(thumbnail->height, 64);
}

TEST_F(ThumbnailTest, CmykJpegBecomesRgb) {
  auto thumbnail = open_data_url(make_thumbnail_data_url(put("print.jpg", fixtures::flat_jpeg(400, 200, false, true))));
  ASSERT_TRUE(thumbnail.has_value());
  EXPECT_EQ(thumbnail->width, 96);
  EXPECT_EQ(thumbnail->height, 48);
  EXPECT_EQ(thumbnail->channels, 3);
}

// Eight threads, twice the four decodes allowed at once, ask for the same file. The extra callers
// must wait for a turn rather than fail, so all eight get a preview.
TEST_F(ThumbnailTest, ManyCallersAtOnceAllGetTheirPreview) {
  const fs::path path = put("shared.jpg", pixbuf_picture("jpeg", 1200, 900));
  std::atomic<int> made{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      if (make_thumbnail_data_url(path)) ++made;
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(made.load(), 8);
}

#if defined(__SANITIZE_ADDRESS__)
// Heap bytes in use, and the most since the last reset, through the
// sanitizer's allocator: every allocation of the decoding libraries passes
// through it.
class HeapPeak {
 public:
  // The static's initialiser installs the hooks once per process; each later instance only resets
  // the peak to the current use.
  HeapPeak() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    EXPECT_TRUE(installed);
    start_ = in_use_.load();
    peak_ = start_;
  }
  // Peak since construction minus use at construction. Memory already held before does not count,
  // and memory freed during the decode does not lower the peak.
  std::uint64_t above_start() const { return static_cast<std::uint64_t>(peak_.load() - start_); }

 private:
  static void on_malloc(const volatile void*, std::size_t size) {
    // Adds the requested size, then raises the peak with a compare-and-swap loop. If another
    // thread has stored a larger peak, seen is reloaded and the loop ends, so concurrent
    // allocations never lower the peak.
    const std::int64_t now = in_use_ += static_cast<std::int64_t>(size);
    std::int64_t seen = peak_.load();
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
  }
  static void on_free(const volatile void* pointer) {
    // Subtracts the size the sanitizer reports for the block, because the free hook is given no
    // size.
    in_use_ -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer));
  }
  // Static and shared by all instances, because the hooks are plain functions with no object to
  // reach.
  static inline std::atomic<std::int64_t> in_use_{0};
  static inline std::atomic<std::int64_t> peak_{0};
  std::int64_t start_ = 0;
};
#endif

// Pictures sized to what one decode may take, of every kind and of the
// codings whose decoders need the most, against a bound small enough to
// test: each one's decode stays within it, and a picture a step larger is
// refused before anything is decoded. The real bound is the same count at
// 512 MiB (bench/thumbnails measures that).
TEST_F(ThumbnailTest, OneDecodeStaysWithinItsBound) {
#if !defined(__SANITIZE_ADDRESS__)
  // Without the sanitizer there are no hooks to count with, so the test reports itself skipped.
  GTEST_SKIP() << "counts the heap through the address sanitizer's allocator hooks";
#else
  // 24 MiB instead of 512 MiB: the same count, at picture sizes a test can build and decode.
  constexpr std::uint64_t kBound = 24ull * 1024 * 1024;
  constexpr std::uint64_t kEncode = 256 * 1024;  // the preview's JPEG and its text, after the decode
  namespace fx = fixtures;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Besides a MiB of the decoders' state: 4 bytes a pixel for PNG, BMP and
  // lossless WebP; 6 for a progressive JPEG with full-resolution colour; 5
  // for GIF; 16 for an animated WebP of two frames; 3 for lossy WebP with
  // alpha.
  const std::vector<Case> fitting = {
      {"alpha.png", pixbuf_picture("png", 2400, 2400, true, 0x3366CC80)},
      // Shrinking this one a thousand times takes no more than a row of sums.
      {"wide.png", pixbuf_picture("png", 100000, 50, true, 0x3366CC80)},
      {"run-length.bmp", fx::run_length_bmp(2400, 2400)},
      {"progressive.jpg", fx::flat_jpeg(2000, 2000, true)},
      {"baseline.jpg", fx::flat_jpeg(2800, 2800, false)},
      {"flat.gif", fx::flat_gif(2190, 2190)},
      {"lossless.webp", fx::flat_lossless_webp(2400, 2400, 0x33, 0x66, 0xCC, 0x80)},
      {"lossy.webp", pixbuf_picture("webp", 2800, 2800, true, 0x3366CC80)},
      {"animated.webp", fx::flat_animated_webp(1220, 1220, 2)},
  };
  // Each picture is one step past the bound by the same count. A PNG of 2400 x 2400 x 4 =
  // 23,040,000 bytes (about 22 MiB) plus a MiB of state fits in 24 MiB; 2500 x 2500 x 4 =
  // 25,000,000 bytes (about 23.8 MiB) plus that MiB does not. A third animated frame adds 8 bytes
  // a pixel.
  const std::vector<Case> too_large = {
      {"alpha.png", pixbuf_picture("png", 2500, 2500, true, 0x3366CC80)},
      {"run-length.bmp", fx::run_length_bmp(2500, 2500)},
      {"progressive.jpg", fx::flat_jpeg(2100, 2100, true)},
      {"flat.gif", fx::flat_gif(2300, 2300)},
      {"lossless.webp", fx::flat_lossless_webp(2500, 2500, 0x33, 0x66, 0xCC, 0x80)},
      {"animated.webp", fx::flat_animated_webp(1220, 1220, 3)},
      {"lossy.webp", pixbuf_picture("webp", 3000, 3000, true, 0x3366CC80)},
  };
  // Each loader's first use sets up state that lasts: not the decode's.
  for (const char* warm : {"w.png", "w.bmp", "w.gif", "w.webp", "w.jpg"}) {
    // The extension picks the format; jpg is passed to gdk-pixbuf as jpeg, and GIF comes from a
    // fixture instead.
    const std::string format = fs::path(warm).extension().string().substr(1);
    // The result is dropped. The call runs before any HeapPeak exists, so the loaders' lasting
    // setup is never counted.
    make_thumbnail_data_url(put(
        warm, format == "gif" ? fx::flat_gif(4, 4) : pixbuf_picture(format == "jpg" ? "jpeg" : format.c_str(), 4, 4)));
  }
  for (const Case& c : fitting) {
    SCOPED_TRACE(c.name);
    const fs::path path = put(std::string("fits-") + c.name, c.bytes);
    // Created after the file is written, so only reading the file counts. That is why
    // c.bytes.size() is part of the limit.
    HeapPeak heap;
    auto thumbnail = open_data_url(make_thumbnail_data_url(path, kBound));
    ASSERT_TRUE(thumbnail.has_value());
    // Allowed: the bound, the file's bytes read into memory, and the preview's encoding.
    EXPECT_LE(heap.above_start(), kBound + c.bytes.size() + kEncode);
  }
  for (const Case& c : too_large) {
    SCOPED_TRACE(c.name);
    const fs::path path = put(std::string("over-") + c.name, c.bytes);
    HeapPeak heap;
    EXPECT_EQ(make_thumbnail_data_url(path, kBound), std::nullopt);
    // A refusal must come from the header count: the peak may cover reading the file and nothing
    // more.
    EXPECT_LE(heap.above_start(), c.bytes.size() + kEncode);
  }
#endif
}

// Sniffing must find the kind from the content, and the header reader must give the declared size
// for it.
TEST(PictureHeader, ReadsTheDeclaredSizeOfEachKind) {
  struct Case {
    const char* name;
    std::string bytes;
    PictureKind kind;
    std::uint32_t width, height;
  };
  const std::vector<Case> cases = {
      {"png", pixbuf_picture("png", 123, 45), PictureKind::kPng, 123, 45},
      {"jpeg", pixbuf_picture("jpeg", 321, 54), PictureKind::kJpeg, 321, 54},
      {"gif", kTinyGif, PictureKind::kGif, 1, 1},
      {"bmp", pixbuf_picture("bmp", 17, 19), PictureKind::kBmp, 17, 19},
      {"webp", pixbuf_picture("webp", 33, 21), PictureKind::kWebp, 33, 21},
      {"webp with alpha", pixbuf_picture("webp", 35, 22, true), PictureKind::kWebp, 35, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sniff_picture_kind(c.bytes), c.kind);
    auto header = read_picture_header(c.kind, c.bytes);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
  }
  // Five leading bytes of a JPEG hold no frame header, so there is no size to read.
  EXPECT_EQ(read_picture_header(PictureKind::kJpeg, std::string("\xFF\xD8\xFF\xE0\x00", 5)), std::nullopt);
}

}  // namespace
}  // namespace ordanex
