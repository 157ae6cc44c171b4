/*
 * Converts a Classification to and from the JSON record that the scan cache stores. kKeys holds
 * the seven key names, and the Field enum gives each one's position in kKeys. Both the writer and
 * the reader index kKeys by Field, so the key order, the array-form order and the switch stay in
 * step. Reading goes through the reader's read_record, which calls back with a field index for
 * each key or array slot. The store overloads move each parsed value into its member, and
 * afterwards the array length and the four required fields are checked.
 */
#include "classifier/classification_json.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ordanex {
namespace {

// A key's position here is both its place in written output and the index of its element in the
// array form.
constexpr std::array<std::string_view, 7> kKeys = {"categoryId",   "subcategory",       "confidence", "reasons",
                                                   "detectedMime", "extensionMismatch", "isSensitive"};
enum Field : std::size_t {
  kCategoryId,
  kSubcategory,
  kConfidence,
  kReasons,
  kDetectedMime,
  kExtensionMismatch,
  kIsSensitive
};
// The three optional texts are left out of this list, so when one is missing it keeps its empty
// default.
constexpr std::array<Field, 4> kRequired = {kCategoryId, kConfidence, kReasons, kIsSensitive};

// On a read error this passes the reader's error on unchanged and leaves the field as it was;
// otherwise it moves the value in.
template <typename T>
JsonStatus store(JsonResult<T> value, T& field) {
  if (!value) return std::unexpected(std::move(value.error()));
  field = std::move(*value);
  return {};
}

// A list read from a file joins the stored lists, so a loaded verdict shares
// its reasons like a fresh one.
JsonStatus store(JsonResult<std::vector<std::string>> value, ReasonList& field) {
  if (!value) return std::unexpected(std::move(value.error()));
  field = ReasonList(*value);
  return {};
}

JsonStatus store(JsonResult<std::optional<std::string>> value, OptionalText& field) {
  if (!value) return std::unexpected(std::move(value.error()));
  field = std::move(*value);
  return {};
}

}  // namespace

void write_classification(JsonWriter& writer, const Classification& c) {
  writer.begin_object();
  writer.key(kKeys[kCategoryId]).string(c.category_id);
  writer.key(kKeys[kSubcategory]).optional_string(c.subcategory);
  writer.key(kKeys[kConfidence]).f32(c.confidence);
  writer.key(kKeys[kReasons]).string_list(c.reasons.texts());
  writer.key(kKeys[kDetectedMime]).optional_string(c.detected_mime);
  writer.key(kKeys[kExtensionMismatch]).optional_string(c.extension_mismatch);
  writer.key(kKeys[kIsSensitive]).boolean(c.is_sensitive);
  writer.end_object();
}

// Every field starts from the Classification defaults, so an optional text that never appears
// stays empty.
JsonResult<Classification> read_classification(JsonReader& reader) {
  Classification c;
  auto got =
      reader.read_record(kKeys, "struct CachedClassification", [&](std::size_t index, JsonReader& r) -> JsonStatus {
        switch (index) {
          case kCategoryId: return store(r.read_string(), c.category_id);
          case kSubcategory: return store(r.read_optional_string(), c.subcategory);
          case kConfidence: return store(r.read_f32(), c.confidence);
          case kReasons: return store(r.read_string_list(), c.reasons);
          case kDetectedMime: return store(r.read_optional_string(), c.detected_mime);
          case kExtensionMismatch: return store(r.read_optional_string(), c.extension_mismatch);
          case kIsSensitive: return store(r.read_bool(), c.is_sensitive);
        }
        // An index the switch does not handle has its value skipped, so the record is left
        // unchanged.
        return r.skip_value();
      });
  if (!got) return std::unexpected(std::move(got.error()));
  // An array shorter or longer than seven is refused here with its length, for example six
  // elements give "invalid length 6".
  if (got->array_form && got->array_length != kKeys.size()) {
    return std::unexpected(
        reader.invalid_length_error(got->array_length, "struct CachedClassification with 7 elements"));
  }
  // This check runs only after the length check, so a short array reports its length rather than a
  // missing field.
  for (Field field : kRequired) {
    if (!got->present[field]) return std::unexpected(reader.missing_field_error(kKeys[field]));
  }
  return c;
}

}  // namespace ordanex
