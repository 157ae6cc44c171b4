/*
 * Picks a subcategory for an audio, image or video classification from its media tags:
 * metadata_subcategory chooses the tag by category, apply_metadata fills it in only when none is
 * set, and metadata_can_help lets a caller skip reading metadata otherwise.
 */
#include "batch_classifier/metadata_step.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace ordanex {
namespace {

// Returns a reference to one of its arguments, so both must outlive its use; a blank `a` yields
// `b` even when `b` is blank, which the caller checks.
const std::optional<std::string>& first_given(const std::optional<std::string>& a,
                                              const std::optional<std::string>& b) {
  return a && !is_blank(*a) ? a : b;
}

}  // namespace

bool metadata_can_help(const Classification& c) {
  return !c.subcategory && (c.category_id == "audio" || c.category_id == "images" || c.category_id == "videos");
}

std::optional<std::string> metadata_subcategory(const Classification& c, const MediaMetadata& m) {
  static const std::optional<std::string> kNone;
  // Any other category keeps pointing at kNone and yields nullopt.
  const std::optional<std::string>* candidate = &kNone;
  if (c.category_id == "audio") candidate = &first_given(m.artist, m.album);
  if (c.category_id == "images") candidate = &m.camera_model;
  if (c.category_id == "videos") candidate = &first_given(m.title, m.artist);
  if (!*candidate || is_blank(**candidate)) return std::nullopt;
  return **candidate;
}

void apply_metadata(Classification& c, const MediaMetadata& m) {
  if (c.subcategory) return;
  auto subcategory = metadata_subcategory(c, m);
  if (!subcategory) return;
  c.subcategory = std::move(subcategory);
  // Capped, so 0.9 becomes 0.98 rather than 1.0, while 0.5 becomes 0.6.
  c.confidence = std::min(c.confidence + 0.1f, 0.98f);
  c.reasons.push_back("Detected from file metadata");
}

}  // namespace ordanex
