#include "classifier/media_metadata.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "classifier/container_fixtures.hpp"
#include "classifier/file_head.hpp"
#include "classifier/media_readers.hpp"
#include "fs/read_file.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using namespace std::string_literals;
using namespace std::chrono;

// The smallest JPEG exiv2 accepts: start, frame header (1x1, one
// component), scan header, one byte of scan data, end.
const std::string kTinyJpeg =
    "\xFF\xD8"
    "\xFF\xC0\0\x0B\x08\0\x01\0\x01\x01\x01\x11\0"
    "\xFF\xDA\0\x08\x01\x01\0\0\x3F\0"
    "\0\xFF\xD9"s;

using ExifWriter = std::function<void(Exiv2::ExifData&)>;

// A tiny JPEG at `name` whose EXIF block exiv2 wrote from `fill`.
std::filesystem::path jpeg_with_exif(const testing::TempDir& dir, const std::string& name, const ExifWriter& fill) {
  const auto path = dir.write(name, kTinyJpeg);
  auto image = Exiv2::ImageFactory::open(path.string());
  Exiv2::ExifData exif;
  fill(exif);
  image->setExifData(exif);
  image->writeMetadata();
  return path;
}

// Three MPEG-1 layer III frames (128 kbit/s, 44.1 kHz) of silence.
std::string mp3_frames() {
  std::string frames;
  for (int i = 0; i < 3; ++i) {
    std::string frame = "\xFF\xFB\x90\x00"s;
    frame.resize(417, '\0');
    frames += frame;
  }
  return frames;
}

// "fLaC" and a STREAMINFO block (44.1 kHz, stereo, 16 bits), no audio.
std::string flac_stream() {
  std::string info = "\x10\0\x10\0\0\0\0\0\0\0"s;  // block sizes and frame sizes
  const std::uint64_t packed = (std::uint64_t{44100} << 44) | (std::uint64_t{1} << 41) | (std::uint64_t{15} << 36);
  for (int shift = 56; shift >= 0; shift -= 8) info += static_cast<char>(packed >> shift);
  info += std::string(16, '\0');  // MD5 of the audio
  return "fLaC\x80\0\0\x22"s + info;
}

// One line per record, so a failed comparison shows what differs.
std::string text(const MediaMetadata& m) {
  auto show = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "-"s; };
  auto number = [](const std::optional<std::uint32_t>& v) { return v ? std::to_string(*v) : "-"s; };
  std::string date = "-";
  if (m.captured_at) date = std::to_string(m.captured_at->time_since_epoch().count());
  return "model=" + show(m.camera_model) + " artist=" + show(m.artist) + " album=" + show(m.album) +
         " title=" + show(m.title) + " width=" + number(m.pixel_width) + " height=" + number(m.pixel_height) +
         " captured=" + date;
}

MediaMetadata song(std::optional<std::string> artist, std::optional<std::string> album,
                   std::optional<std::string> title) {
  MediaMetadata m;
  m.artist = std::move(artist);
  m.album = std::move(album);
  m.title = std::move(title);
  return m;
}

MediaMetadata photo_fields(std::optional<std::string> model, std::optional<std::uint32_t> width,
                           std::optional<std::uint32_t> height, std::optional<local_seconds> captured) {
  MediaMetadata m;
  m.camera_model = std::move(model);
  m.pixel_width = width;
  m.pixel_height = height;
  m.captured_at = captured;
  return m;
}

local_seconds at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return local_days(year(y) / m / d) + hours(hh) + minutes(mm) + seconds(ss);
}

TEST(ExtractMetadata, ReadsExifOfTheMainImage) {
  testing::TempDir dir;
  log::ScopedCapture capture;
  const auto photo = jpeg_with_exif(dir, "photo.jpg", [](Exiv2::ExifData& exif) {
    exif["Exif.Image.Model"] = "Pixel 7";
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:09";
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t{4000};  // LONG
    exif["Exif.Photo.PixelYDimension"] = std::uint16_t{3000};  // SHORT
  });
  MediaMetadata expected;
  expected.camera_model = "Pixel 7";
  expected.captured_at = at(2021, 6, 5, 14, 3, 9);
  expected.pixel_width = 4000;
  expected.pixel_height = 3000;
  EXPECT_EQ(text(extract_metadata(photo, "jpg")), text(expected));
  EXPECT_EQ(text(extract_metadata(photo, "JPG")), text(expected));
  // The container is told by content: a JPEG named .heic is read.
  std::filesystem::copy_file(photo, dir / "photo.heic");
  EXPECT_EQ(text(extract_metadata(dir / "photo.heic", "heic")), text(expected));
  EXPECT_TRUE(capture.events().empty());
}

TEST(ExtractMetadata, EachExifFieldStandsAlone) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    ExifWriter fill;
    MediaMetadata expected;
  };
  const Case kCases[] = {
      {"zero date",
       [](Exiv2::ExifData& e) {
         e["Exif.Photo.DateTimeOriginal"] = "0000:00:00 00:00:00";
         e["Exif.Image.Model"] = "X100";
       },
       photo_fields("X100", std::nullopt, std::nullopt, std::nullopt)},
      {"blank date",
       [](Exiv2::ExifData& e) {
         e["Exif.Photo.DateTimeOriginal"] = "    :  :     :  :  ";
         e["Exif.Image.Model"] = "X100";
       },
       photo_fields("X100", std::nullopt, std::nullopt, std::nullopt)},
      {"date without seconds",
       [](Exiv2::ExifData& e) {
         e["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03";
         e["Exif.Photo.PixelXDimension"] = std::uint16_t{640};
         e["Exif.Photo.PixelYDimension"] = std::uint16_t{480};
       },
       photo_fields(std::nullopt, 640, 480, std::nullopt)},
      {"quoted date", [](Exiv2::ExifData& e) { e["Exif.Photo.DateTimeOriginal"] = "\"2020:02:29 23:59:59\""; },
       photo_fields(std::nullopt, std::nullopt, std::nullopt, at(2020, 2, 29, 23, 59, 59))},
      {"model kept as written", [](Exiv2::ExifData& e) { e["Exif.Image.Model"] = " Pixel 7 "; },
       photo_fields(" Pixel 7 ", std::nullopt, std::nullopt, std::nullopt)},
      {"only one pixel dimension", [](Exiv2::ExifData& e) { e["Exif.Photo.PixelXDimension"] = std::uint16_t{640}; },
       MediaMetadata{}},
      {"a dimension that is no single integer",
       [](Exiv2::ExifData& e) {
         e["Exif.Photo.PixelXDimension"] = Exiv2::Rational(640, 1);
         Exiv2::UShortValue two;
         two.read("480 480");
         e["Exif.Photo.PixelYDimension"].setValue(&two);
       },
       MediaMetadata{}},
      {"a wide dimension beside a plain one",
       [](Exiv2::ExifData& e) {
         e["Exif.Photo.PixelXDimension"] = Exiv2::Rational(640, 1);
         e["Exif.Photo.PixelYDimension"] = std::uint32_t{70000};
       },
       photo_fields(std::nullopt, std::nullopt, 70000, std::nullopt)},
      // The thumbnail's IFD holds the fields of a small preview, not the photo's.
      {"fields only in the thumbnail's IFD",
       [](Exiv2::ExifData& e) {
         e["Exif.Thumbnail.Model"] = "Preview cam";
         e["Exif.Thumbnail.ImageWidth"] = std::uint16_t{160};
         e["Exif.Image.Make"] = "Acme";
       },
       MediaMetadata{}},
  };
  for (const Case& c : kCases) {
    const auto path = jpeg_with_exif(dir, "p.jpg", c.fill);
    EXPECT_EQ(text(extract_metadata(path, "jpg")), text(c.expected)) << c.name;
  }
}

// Guards the thumbnail case above: the file really carries the tag, in IFD1.
TEST(ExtractMetadata, ThumbnailFixtureHoldsItsTag) {
  testing::TempDir dir;
  const auto path = jpeg_with_exif(dir, "p.jpg", [](Exiv2::ExifData& e) {
    e["Exif.Thumbnail.Model"] = "Preview cam";
    e["Exif.Image.Make"] = "Acme";
  });
  auto image = Exiv2::ImageFactory::open(path.string());
  image->readMetadata();
  auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Thumbnail.Model"));
  ASSERT_NE(it, image->exifData().end());
  EXPECT_EQ(it->toString(), "Preview cam");
}

// Classification reads many photos at once; exiv2's XMP parser, reached for
// photos that carry XMP, must be prepared for that.
// A HEIF still image as cameras and phones write it: the brands, a "meta"
// box naming a picture item and an EXIF item, and the bytes of both in
// "mdat". The EXIF item starts with the offset of its TIFF header.
std::string heif_with_exif(const std::string& major, const std::string& compatible, const ExifWriter& fill,
                           int iloc_version = 0) {
  using namespace fixtures;
  Exiv2::ExifData exif;
  fill(exif);
  Exiv2::Blob tiff;
  Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);
  const std::string exif_item = be32(0) + std::string(tiff.begin(), tiff.end());
  const std::string picture = padded("picture", 32);
  auto full_box = [](const std::string& type, const std::string& body) { return box(type, be32(0) + body); };
  auto infe = [](std::uint16_t id, const std::string& type) {
    return box("infe", "\x02\0\0\0"s + std::string{0, static_cast<char>(id)} + "\0\0"s + type + "\0"s);
  };
  const auto be16 = [](std::uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
  // Item locations point into "mdat", whose place depends on the size of
  // "meta": build it once with zero offsets to learn that size.
  auto meta = [&](std::uint32_t data_at) {
    // Version 1 adds a construction method (0: in this file) per item.
    const std::string method = iloc_version == 1 ? be16(0) : "";
    const std::string iloc =
        box("iloc", std::string{static_cast<char>(iloc_version), 0, 0, 0} + "\x44\0"s + be16(2) +      //
                        be16(1) + method + be16(0) + be16(1) + be32(data_at) + be32(picture.size()) +  //
                        be16(2) + method + be16(0) + be16(1) + be32(data_at + picture.size()) + be32(exif_item.size()));
    return full_box("meta", full_box("hdlr", padded("", 4) + "pict" + padded("", 13)) + full_box("pitm", be16(1)) +
                                full_box("iinf", be16(2) + infe(1, "hvc1") + infe(2, "Exif")) +
                                box("iref", be32(0) + box("cdsc", be16(2) + be16(1) + be16(1))) + iloc);
  };
  const std::string brands = ftyp(major, compatible);
  const std::uint32_t data_at = brands.size() + meta(0).size() + 8;
  return brands + meta(data_at) + box("mdat", picture + exif_item);
}

TEST(ExtractMetadata, ReadsExifOfHeifPictures) {
  testing::TempDir dir;
  const ExifWriter fill = [](Exiv2::ExifData& exif) {
    exif["Exif.Image.Model"] = "Pixel 7";
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:09";
  };
  const MediaMetadata expected = photo_fields("Pixel 7", std::nullopt, std::nullopt, at(2021, 6, 5, 14, 3, 9));
  struct Case {
    const char* name;
    std::string major;
    std::string compatible;
    int iloc_version = 0;
  };
  const Case kCases[] = {
      {"photo.heic", "heic", "mif1heic"},        {"photo.heif", "mif1", "mif1"},
      {"photo.avif", "avif", "mif1miafavif"},    {"PHOTO.HEIC", "mif1", "mif1heic"},
      {"phone.heic", "heic", "mif1heicmiaf", 1},
  };
  for (const Case& c : kCases) {
    const auto path = dir.write(c.name, heif_with_exif(c.major, c.compatible, fill, c.iloc_version));
    const std::string extension = std::filesystem::path(c.name).extension().string().substr(1);
    EXPECT_EQ(text(extract_metadata(path, extension)), text(expected)) << c.name;
  }
}

// A HEIC as phones and image tools write it, which exiv2's own container
// reader finds no EXIF in. Made with ImageMagick 6.9.11 writing HEIC through
// libheif 1.15.1, then exiftool 12.57 adding the fields:
//   convert -size 64x48 gradient:'#3366cc-#cc9933' -quality 50 iphone13.heic
//   exiftool -DateTimeOriginal='2023:02:11 09:41:00' -Model='iPhone 13' -Make=Apple iphone13.heic
TEST(ExtractMetadata, ReadsExifOfAHeicMadeByRealTools) {
  const std::filesystem::path heic = ORDANEX_CLASSIFIER_TESTDATA "/iphone13.heic";
  const MediaMetadata expected = photo_fields("iPhone 13", std::nullopt, std::nullopt, at(2023, 2, 11, 9, 41, 0));
  EXPECT_EQ(text(extract_metadata(heic, "heic")), text(expected));
  // The same bytes under the other HEIF names, and from a head already read.
  testing::TempDir dir;
  std::filesystem::copy_file(heic, dir / "photo.HEIF");
  EXPECT_EQ(text(extract_metadata(dir / "photo.HEIF", "HEIF")), text(expected));
  auto head = read_file_head(heic, 100);
  ASSERT_TRUE(head);
  EXPECT_EQ(text(extract_metadata(*head, "heic")), text(expected));
}

// `bytes` with a JPEG application segment of `size` filler bytes put right
// after the start marker, so whatever followed it lies that much further in.
std::string with_segment_in_front(const std::string& bytes, std::size_t size) {
  std::string jpeg = bytes.substr(0, 2);
  while (size > 0) {
    const std::size_t part = std::min<std::size_t>(size, 60'000);
    const std::size_t length = part + 2;
    jpeg += "\xFF\xE2"s + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF);
    jpeg += std::string(part, 'x');
    size -= part;
  }
  return jpeg + bytes.substr(2);
}

// The classification hands its head of the file (8 KiB, or less when the
// file is short) to the metadata readers; they must read what lies beyond
// it through the same descriptor and find what a reader of the path finds.
TEST(ExtractMetadata, ReadsTheSameFromAHeadAlreadyRead) {
  testing::TempDir dir;
  const ExifWriter fill = [](Exiv2::ExifData& e) {
    e["Exif.Image.Model"] = "Pixel 7";
    e["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:09";
  };
  const MediaMetadata photo = photo_fields("Pixel 7", std::nullopt, std::nullopt, at(2021, 6, 5, 14, 3, 9));
  const std::string jpeg = read_file_bytes(jpeg_with_exif(dir, "plain.jpg", fill)).value();

  // A TIFF file as cameras' raw files are built: the fields' texts lie
  // after a long description, past the first read.
  Exiv2::ExifData tiff_exif;
  fill(tiff_exif);
  tiff_exif["Exif.Image.ImageDescription"] = std::string(20'000, 'd');
  Exiv2::Blob tiff;
  Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, tiff_exif);

  // A song whose tag holds a large picture before its texts.
  const auto song_path = dir.write("large tag.mp3", mp3_frames());
  {
    TagLib::MPEG::File file(song_path.c_str());
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setMimeType("image/jpeg");
    picture->setPicture(TagLib::ByteVector(150'000, 'p'));
    file.ID3v2Tag(true)->addFrame(picture);
    file.ID3v2Tag()->setArtist("Ada");
    file.ID3v2Tag()->setTitle("Engines");
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
  }
  struct Case {
    const char* name;
    std::string content;  // empty: the file is there already
    MediaMetadata expected;
  };
  const Case kCases[] = {
      {"plain.jpg", "", photo},
      {"exif after 20 KiB.jpg", with_segment_in_front(jpeg, 20'000), photo},
      {"exif after 100 KiB.jpg", with_segment_in_front(jpeg, 100'000), photo},
      {"cut inside the filler.jpg", with_segment_in_front(jpeg, 100'000).substr(0, 50'000), MediaMetadata{}},
      {"raw.tif", std::string(tiff.begin(), tiff.end()), photo},
      {"large tag.mp3", "", song("Ada", std::nullopt, "Engines")},
  };
  for (const Case& c : kCases) {
    const auto path = c.content.empty() ? dir / c.name : dir.write(c.name, c.content);
    const std::string extension = path.extension().string().substr(1);
    EXPECT_EQ(text(extract_metadata(path, extension)), text(c.expected)) << c.name;
    for (std::size_t limit : {std::size_t{0}, std::size_t{16}, std::size_t{8192}, std::size_t{1} << 20}) {
      const FileHead head = read_file_head(path, limit).value();
      EXPECT_EQ(text(extract_metadata(head, extension)), text(c.expected)) << c.name << ", head of " << limit;
    }
  }
}

// Cut and damaged photos and songs, read by path and from a head: nothing
// may read out of bounds or crash (the sanitizer build runs this), and a
// file cut before its metadata gives none.
TEST(ExtractMetadata, CutAndDamagedFilesAreReadSafely) {
  testing::TempDir dir;
  const ExifWriter fill = [](Exiv2::ExifData& e) {
    e["Exif.Image.Model"] = "Pixel 7";
    e["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:09";
  };
  const std::string jpeg = with_segment_in_front(read_file_bytes(jpeg_with_exif(dir, "p.jpg", fill)).value(), 9000);
  Exiv2::ExifData tiff_exif;
  fill(tiff_exif);
  Exiv2::Blob tiff_blob;
  Exiv2::ExifParser::encode(tiff_blob, Exiv2::littleEndian, tiff_exif);
  const std::string tiff(tiff_blob.begin(), tiff_blob.end());
  const auto song_path = dir.write("s.mp3", mp3_frames());
  {
    TagLib::MPEG::File file(song_path.c_str());
    file.ID3v2Tag(true)->setArtist("Ada");
    file.ID3v2Tag()->setTitle(TagLib::String(std::string(10'000, 't'), TagLib::String::UTF8));
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
  }
  const std::string song = read_file_bytes(song_path).value();
  struct Source {
    const char* extension;
    const std::string& bytes;
  };
  const Source kSources[] = {{"jpg", jpeg}, {"tif", tiff}, {"mp3", song}};
  std::uint32_t state = 7;
  for (const Source& source : kSources) {
    const auto path = dir / (std::string("damaged.") + source.extension);
    for (std::size_t cut = 0; cut < source.bytes.size(); cut += 1 + source.bytes.size() / 97) {
      std::string bytes = source.bytes.substr(0, cut);
      if (cut % 2 == 1) {  // and a few bytes overwritten
        for (int i = 0; i < 4 && !bytes.empty(); ++i) {
          state = state * 1103515245u + 12345u;
          bytes[(state >> 8) % bytes.size()] = static_cast<char>(state >> 24);
        }
      }
      std::filesystem::remove(path);
      dir.write(path.filename().string(), bytes);
      const MediaMetadata by_path = extract_metadata(path, source.extension);
      const FileHead head = read_file_head(path, 8192).value();
      EXPECT_EQ(text(extract_metadata(head, source.extension)), text(by_path)) << source.extension << " cut at " << cut;
      if (cut < 16) {
        EXPECT_EQ(text(by_path), text(MediaMetadata{})) << source.extension << " cut at " << cut;
      }
    }
  }
}

TEST(ReadCaptureTime, ReadsPhotosOnly) {
  testing::TempDir dir;
  const auto photo = jpeg_with_exif(
      dir, "photo.jpg", [](Exiv2::ExifData& e) { e["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:09"; });
  std::filesystem::copy_file(photo, dir / "photo.mov");
  EXPECT_EQ(read_capture_time(photo, "jpg"), at(2021, 6, 5, 14, 3, 9));
  EXPECT_EQ(read_capture_time(photo, "JPG"), at(2021, 6, 5, 14, 3, 9));
  EXPECT_EQ(read_capture_time(dir / "photo.mov", "mov"), std::nullopt);
  EXPECT_EQ(read_capture_time(dir / "missing.jpg", "jpg"), std::nullopt);
}

TEST(ExtractMetadata, ReadsFromManyThreadsAtOnce) {
  testing::TempDir dir;
  const auto path = jpeg_with_exif(dir, "photo.jpg", [](Exiv2::ExifData& e) { e["Exif.Image.Model"] = "Pixel 7"; });
  {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = "Harbour";
    image->setXmpData(xmp);
    image->writeMetadata();
  }
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (extract_metadata(path, "jpg").camera_model == "Pixel 7") ++right;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right.load(), 100);
}

TEST(ExtractMetadata, OtherKindsAndUnreadableFilesGiveAnEmptyRecord) {
  testing::TempDir dir;
  log::ScopedCapture capture;
  const auto photo = jpeg_with_exif(dir, "photo.jpg", [](Exiv2::ExifData& e) { e["Exif.Image.Model"] = "Pixel 7"; });
  std::filesystem::copy_file(photo, dir / "photo.png");
  const auto fifo = dir / "fifo.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto fifo_song = dir / "fifo.mp3";
  ASSERT_EQ(::mkfifo(fifo_song.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string extension;
  };
  const Case kCases[] = {
      {"extension outside the groups, EXIF and all", dir / "photo.png", "png"},
      {"no extension", photo, ""},
      {"text named .jpg", dir.write("notes.jpg", "not a picture"), "jpg"},
      {"damaged JPEG", dir.write("cut.jpg", kTinyJpeg.substr(0, 5)), "jpg"},
      {"empty song", dir.write("empty.mp3", ""), "mp3"},
      {"text named .flac", dir.write("notes.flac", "not a song"), "flac"},
      {"missing file", dir / "missing.jpg", "jpg"},
      {"folder", dir.path(), "jpg"},
      {"fifo named like a photo", fifo, "jpg"},  // a blocking open would wait forever
      {"fifo named like a song", fifo_song, "mp3"},
  };
  for (const Case& c : kCases) EXPECT_EQ(text(extract_metadata(c.path, c.extension)), text(MediaMetadata{})) << c.name;
  EXPECT_TRUE(capture.events().empty());
}

TEST(ExtractMetadata, ReadsTheMainTagOfSongs) {
  testing::TempDir dir;
  const auto mp3 = dir.write("song.mp3", mp3_frames());
  {
    TagLib::MPEG::File file(mp3.c_str());
    auto* tag = file.ID3v2Tag(true);
    tag->setArtist("Ada");
    tag->setAlbum("Engines");
    tag->setTitle(TagLib::String("Näherung", TagLib::String::UTF8));
    file.ID3v1Tag(true)->setArtist("Someone else");
    ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags));
  }
  const auto flac = dir.write("song.flac", flac_stream());
  {
    TagLib::FLAC::File file(flac.c_str());
    file.xiphComment(true)->setArtist("Bo");
    file.xiphComment()->setTitle("Hum");
    ASSERT_TRUE(file.save());
  }
  EXPECT_EQ(text(extract_metadata(mp3, "mp3")), text(song("Ada", "Engines", "Näherung")));
  EXPECT_EQ(text(extract_metadata(mp3, "Mp3")), text(song("Ada", "Engines", "Näherung")));
  EXPECT_EQ(text(extract_metadata(flac, "FLAC")), text(song("Bo", std::nullopt, "Hum")));
}

TEST(ExtractMetadata, AnEmptyItemIsNotAMissingOne) {
  testing::TempDir dir;
  const auto mp3 = dir.write("song.mp3", mp3_frames());
  {
    TagLib::MPEG::File file(mp3.c_str());
    auto* artist = new TagLib::ID3v2::TextIdentificationFrame("TPE1", TagLib::String::UTF8);
    artist->setText(TagLib::StringList(TagLib::String("")));
    file.ID3v2Tag(true)->addFrame(artist);
    file.ID3v2Tag()->setAlbum("Engines");
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
  }
  EXPECT_EQ(text(extract_metadata(mp3, "mp3")), text(song("", "Engines", std::nullopt)));
}

TEST(ExtractMetadata, TakesTheFirstOfSeveralValues) {
  testing::TempDir dir;
  const auto flac = dir.write("duet.flac", flac_stream());
  {
    TagLib::FLAC::File file(flac.c_str());
    auto* comment = file.xiphComment(true);
    comment->addField("ARTIST", "Alpha", false);
    comment->addField("ARTIST", "Beta", false);
    comment->addField("ALBUM", "Duets", false);
    ASSERT_TRUE(file.save());
  }
  const auto mp3 = dir.write("duet.mp3", mp3_frames());
  {
    TagLib::MPEG::File file(mp3.c_str());
    auto* artists = new TagLib::ID3v2::TextIdentificationFrame("TPE1", TagLib::String::UTF8);
    artists->setText(TagLib::StringList(TagLib::String("Alpha")).append(TagLib::String("Beta")));
    file.ID3v2Tag(true)->addFrame(artists);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
  }
  EXPECT_EQ(text(extract_metadata(flac, "flac")), text(song("Alpha", "Duets", std::nullopt)));
  EXPECT_EQ(text(extract_metadata(mp3, "mp3")), text(song("Alpha", std::nullopt, std::nullopt)));
}

// A song with tags only of kinds foreign to its format gives nothing; a
// film in the same state falls back on its first tag.
TEST(ExtractMetadata, OnlyVideosFallBackOnAForeignTag) {
  testing::TempDir dir;
  const auto mp3 = dir.write("song.mp3", mp3_frames());
  {
    TagLib::MPEG::File file(mp3.c_str());
    file.ID3v1Tag(true)->setArtist("Old tag");
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1));
  }
  EXPECT_EQ(text(extract_metadata(mp3, "mp3")), text(MediaMetadata{}));
  // The same stream named as a film (its container told by content).
  std::filesystem::copy_file(mp3, dir / "clip.vob");
  const MediaMetadata film = extract_metadata(dir / "clip.vob", "vob");
  EXPECT_EQ(film.artist, "Old tag");
  EXPECT_FALSE(film.camera_model);
  EXPECT_FALSE(film.captured_at);
}

bool have_ffmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// A film of a few frames that ffmpeg writes to `path`; `options` go before
// the output name (codec, tags, muxer settings).
void make_film(const std::filesystem::path& path, const std::string& options) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=size=16x16:duration=0.2 " +
                              options + " '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

const std::string kFilmTags = "-metadata title='Night Walk' -metadata artist=Ada -metadata album=Films";

// The same film gets the same tags whatever its container.
TEST(ExtractMetadata, ReadsTheTagsOfEveryVideoContainer) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  testing::TempDir dir;
  log::ScopedCapture capture;
  struct Case {
    const char* name;
    std::string options;
    MediaMetadata expected;
  };
  const MediaMetadata all = song("Ada", "Films", "Night Walk");
  const Case kCases[] = {
      {"film.mkv", "-c:v mpeg4 " + kFilmTags, all},
      {"film.webm", "-c:v libvpx " + kFilmTags, all},
      {"film.mov", "-c:v mpeg4 " + kFilmTags, all},
      {"film.qt", "-c:v mpeg4 -f mov " + kFilmTags, all},
      {"film.avi", "-c:v mpeg4 " + kFilmTags, song("Ada", std::nullopt, "Night Walk")},  // AVI has no album
      {"film.flv", "-c:v flv1 " + kFilmTags, all},
      {"film.ogv", "-c:v libtheora " + kFilmTags, all},
      {"film.mp4", "-c:v mpeg4 " + kFilmTags, all},
      {"film.m4v", "-c:v mpeg4 -f ipod " + kFilmTags, all},
      {"film.f4v", "-c:v libx264 -f f4v " + kFilmTags, all},
      {"film.wmv", "-c:v wmv2 " + kFilmTags, all},
      {"untagged.mkv", "-c:v mpeg4", MediaMetadata{}},
      // A Matroska film named .avi is read all the same; a transport
      // stream is no format the container reader takes.
      {"misnamed.avi", "-c:v mpeg4 -f matroska " + kFilmTags, all},
      {"stream.mts", "-c:v mpeg2video -f mpegts " + kFilmTags, MediaMetadata{}},
  };
  for (const Case& c : kCases) {
    const auto path = dir / c.name;
    make_film(path, c.options);
    const std::string extension = path.extension().string().substr(1);
    EXPECT_EQ(text(extract_metadata(path, extension)), text(c.expected)) << c.name;
  }
  EXPECT_TRUE(capture.events().empty());
}

TEST(ExtractMetadata, DamagedVideoContainersGiveAnEmptyRecord) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  testing::TempDir dir;
  const auto whole = dir / "whole.mkv";
  make_film(whole, "-c:v mpeg4 " + kFilmTags);
  const std::string bytes = read_file_bytes(whole).value();
  struct Case {
    const char* name;
    std::string content;
  };
  const Case kCases[] = {
      {"empty.mkv", ""},
      {"header only.mkv", bytes.substr(0, 40)},
      {"text.mov", "just some words, not a film"},
      {"zeros.avi", std::string(100'000, '\0')},
  };
  for (const Case& c : kCases) {
    const auto path = dir.write(c.name, c.content);
    EXPECT_EQ(text(extract_metadata(path, path.extension().string().substr(1))), text(MediaMetadata{})) << c.name;
  }
}

TEST(ParseExifDateTime, NeedsEveryFieldAndARealDate) {
  struct Case {
    std::string_view text;
    std::optional<local_seconds> expected;
  };
  const Case kCases[] = {
      {"2021:06:05 14:03:09", at(2021, 6, 5, 14, 3, 9)},
      {"\"\"2021:06:05 14:03:09\"", at(2021, 6, 5, 14, 3, 9)},
      {"2021:6:5 4:3:9", at(2021, 6, 5, 4, 3, 9)},
      {"2024:02:29 00:00:00", at(2024, 2, 29, 0, 0, 0)},
      {"2023:02:29 00:00:00", std::nullopt},
      {"2021:13:01 00:00:00", std::nullopt},
      {"2021:06:05 24:00:00", std::nullopt},
      {"2021:06:05 14:60:00", std::nullopt},
      {"2021:06:05 14:03:09 ", std::nullopt},
      {" 2021:06:05 14:03:09", std::nullopt},
      {"2021:06:05 14:03", std::nullopt},
      {"2021-06-05 14:03:09", std::nullopt},
      {"2021:06:05T14:03:09", std::nullopt},
      {"2021:06:05 14:03:+9", std::nullopt},
      {"0000:00:00 00:00:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(parse_exif_date_time(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace ordanex
