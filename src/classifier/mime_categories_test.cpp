#include "classifier/mime_categories.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "classifier/extension_lookup.hpp"
#include "classifier/signature_formats.hpp"

namespace ordanex {
namespace {

TEST(CategoryForMime, FirstMatchingTestDecides) {
  struct Case {
    std::string_view mime;
    std::optional<std::string_view> category;
  };
  const Case kCases[] = {
      {"image/x-xcf", "design"},
      {"image/vnd.adobe.photoshop", "design"},
      {"image/jpeg", "images"},
      {"image/anything", "images"},
      {"video/mp2t", "videos"},
      {"audio/x-ape", "audio"},
      {"font/woff2", "fonts"},
      {"application/pdf", "pdf"},
      {"text/plain", "documents"},
      {"text/csv", "spreadsheets"},
      {"application/vnd.oasis.opendocument.presentation", "presentations"},
      {"application/x-bzip2", "archives"},
      {"text/html", "code"},
      {"application/vnd.sqlite3", "data"},
      {"application/vnd.ms-fontobject", "fonts"},
      {"application/vnd.microsoft.portable-executable", "executables"},
      {"application/epub+zip", "ebooks"},
      {"application/x-subrip", "subtitles"},
      {"application/x-apple-diskimage", "disk_images"},
      {"application/vnd.ms-asf", std::nullopt},
      {"application/ogg", std::nullopt},
      {"application/mp4", std::nullopt},
      {"application/x-ole-storage", std::nullopt},
      {"Image/JPEG", std::nullopt},
      {"application/PDF", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(category_for_mime(c.mime), c.category) << c.mime;
}

TEST(CategoryForMime, ContainersAreTheFourGeneralArchives) {
  for (std::string_view mime :
       {"application/zip", "application/gzip", "application/x-tar", "application/x-7z-compressed"}) {
    EXPECT_TRUE(is_container_mime(mime)) << mime;
  }
  for (std::string_view mime : {"application/x-xz", "application/vnd.rar", "application/pdf", "application/ZIP"}) {
    EXPECT_FALSE(is_container_mime(mime)) << mime;
  }
}

TEST(ExtensionsEquivalent, AcceptsSpellingsOfOneFormat) {
  struct Case {
    std::string_view file;
    std::string_view detected;
    bool equivalent;
  };
  const Case kCases[] = {
      {"png", "png", true},   {"jpg", "jpeg", true}, {"jpeg", "jpg", true}, {"jfif", "jpg", true},
      {"tiff", "tif", true},  {"tif", "tiff", true}, {"m4a", "mp4", true},  {"mp4", "m4a", false},
      {"heic", "heif", true}, {"png", "jpg", false}, {"jpg", "png", false}, {"3gp", "3g2", false},
      {"vob", "mpg", true},   {"mts", "m2ts", true}, {"qt", "mov", true},   {"aifc", "aiff", true},
      {"ogg", "opus", true},  {"apng", "png", true}, {"m4r", "m4a", true},  {"divx", "avi", true},
      {"png", "apng", false}, {"mpg", "vob", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(extensions_equivalent(c.file, c.detected), c.equivalent) << c.file << " / " << c.detected;
  }
}

// Most camera raw formats are TIFF inside: their files must not be flagged
// as misnamed TIFF images.
TEST(ExtensionsEquivalent, TiffContentFitsEveryRawExtension) {
  for (std::string_view raw : {"nef", "arw", "dng", "cr2", "pef", "srw", "orf", "rw2", "nrw", "3fr",
                               "dcr", "kdc", "erf", "mef", "mos", "sr2", "srf", "iiq", "rwl", "x3f"}) {
    ASSERT_EQ(category_for_extension(raw)->subcategory, "RAW") << raw;
    EXPECT_TRUE(extensions_equivalent(raw, "tif")) << raw;
    EXPECT_FALSE(extensions_equivalent(raw, "jpg")) << raw;
  }
  EXPECT_FALSE(extensions_equivalent("png", "tif"));
  EXPECT_FALSE(extensions_equivalent("psd", "tif"));
  EXPECT_FALSE(extensions_equivalent("raw ", "tif"));
}

// A file carrying the usual extension of its sniffed media format is
// confirmed, never moved to another category.
TEST(ExtensionsEquivalent, SniffedMediaKeepTheCategoryOfTheirOwnExtension) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(signature::Format::kCount); ++i) {
    const SniffedFormat format = signature::describe(static_cast<signature::Format>(i));
    const auto category = category_for_mime(format.mime);
    if (!category || (*category != "images" && *category != "videos" && *category != "audio")) continue;
    // "ts" names TypeScript first; a transport stream named so is moved to videos.
    if (format.extension == "ts") continue;
    const auto hit = category_for_extension(format.extension);
    ASSERT_TRUE(hit) << format.extension;
    EXPECT_EQ(hit->category_id, *category) << format.mime;
  }
}

// No format is ever called misnamed for carrying its own usual extension:
// its category agrees with the extension's, or it is a media format whose
// name the extension table gives another meaning too (".ts"), which the
// classifier settles in favour of the content.
TEST(ExtensionsEquivalent, NoFormatContradictsItsOwnExtension) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(signature::Format::kCount); ++i) {
    const SniffedFormat format = signature::describe(static_cast<signature::Format>(i));
    const auto category = category_for_mime(format.mime);
    const auto hit = category_for_extension(format.extension);
    if (!category || !hit || is_container_mime(format.mime) || hit->category_id == *category) continue;
    EXPECT_TRUE(*category == "images" || *category == "videos" || *category == "audio") << format.mime;
  }
}

}  // namespace
}  // namespace ordanex
