/*
 * Tests the metadata step, which turns a file's embedded tags into a subcategory. A table test
 * passes metadata_subcategory one category id and one MediaMetadata per case and compares the
 * chosen text. A second test runs apply_metadata on whole Classification records to check which
 * fields change and which stay. The cases show that audio takes the artist and then the album,
 * images take the camera model, videos take the title and then the artist, and any other category
 * gets nothing. Empty or whitespace-only text, including an ideographic space, counts as absent.
 */
#include "batch_classifier/metadata_step.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

TEST(MetadataStep, SubcategoryByCategoryTable) {
  struct Case {
    const char* name;
    const char* category;
    MediaMetadata metadata;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"audio takes the artist", "audio", {.artist = "Nina", .album = "Live"}, "Nina"},
      {"audio falls back to the album", "audio", {.album = "Live"}, "Live"},
      {"a blank artist counts as absent", "audio", {.artist = " \t", .album = "Live"}, "Live"},
      {"an empty artist counts as absent", "audio", {.artist = "", .album = std::nullopt}, std::nullopt},
      {"images take the camera", "images", {.camera_model = "X-T4", .artist = "ignored"}, "X-T4"},
      {"a blank camera offers nothing", "images", {.camera_model = "  "}, std::nullopt},
      {"videos take the title", "videos", {.artist = "A", .title = "Trip"}, "Trip"},
      {"videos fall back to the artist", "videos", {.artist = "A", .title = "\u3000"}, "A"},
      {"other categories offer nothing", "documents", {.artist = "A", .title = "T"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Only the category id is set and every other field keeps its default, so each case depends
    // only on the category and the metadata.
    Classification classification{.category_id = c.category};
    EXPECT_EQ(metadata_subcategory(classification, c.metadata), c.expected) << c.name;
  }
}

TEST(MetadataStep, AppliesOnlyWithoutASubcategoryAndCapsTheConfidence) {
  Classification song{.reasons = {"Extension .mp3"}, .category_id = "audio", .confidence = 0.95f};
  // The expected values show the cap at work: 0.95 is expected to end at 0.98, while 0.5 below is
  // expected to rise to 0.6, and one reason is appended after the existing ones.
  apply_metadata(song, {.artist = "Nina"});
  EXPECT_EQ(song, (Classification{.reasons = {"Extension .mp3", "Detected from file metadata"},
                                  .subcategory = "Nina",
                                  .category_id = "audio",
                                  .confidence = 0.98f}));

  Classification low{.category_id = "images", .confidence = 0.5f};
  apply_metadata(low, {.camera_model = "X"});
  EXPECT_FLOAT_EQ(low.confidence, 0.6f);

  Classification kept{.subcategory = "Podcasts", .category_id = "audio", .confidence = 0.7f};
  const Classification before = kept;
  // A record that already has a subcategory is one metadata cannot help, and apply_metadata then
  // leaves every field as it was, reasons included.
  EXPECT_FALSE(metadata_can_help(kept));
  apply_metadata(kept, {.artist = "Nina"});
  EXPECT_EQ(kept, before);

  Classification blank{.category_id = "audio", .confidence = 0.7f};
  // An artist made only of spaces gives no subcategory, so nothing changes: no reason is added and
  // the confidence stays at 0.7.
  apply_metadata(blank, {.artist = "  "});
  EXPECT_EQ(blank, (Classification{.category_id = "audio", .confidence = 0.7f}));
}

}  // namespace
}  // namespace ordanex
