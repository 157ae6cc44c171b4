#pragma once
// The shape both rule files share: {"rules": [...]}.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"

namespace ordanex::rules_detail {

// Reads a whole document holding one record with the required field
// "rules", a list read item by item with `read_item(JsonReader&)` ->
// JsonResult<T>. The record may be an object (other keys skipped, "rules"
// twice an error) or an array holding just the list. Only white space may
// follow. `record_name` names the record in errors ("struct RuleStore").
template <typename T, typename ReadItem>
JsonResult<std::vector<T>> read_rules_document(std::string_view text, std::string_view record_name,
                                               ReadItem&& read_item) {
  static constexpr std::array<std::string_view, 1> kFields = {"rules"};
  JsonReader reader(text);
  std::vector<T> items;
  auto got = reader.read_record(kFields, record_name, [&](std::size_t, JsonReader& r) -> JsonStatus {
    if (auto begun = r.begin_array(); !begun) return begun;
    while (true) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      auto item = read_item(r);
      if (!item) return std::unexpected(item.error());
      items.push_back(std::move(*item));
    }
  });
  if (!got) return std::unexpected(got.error());
  if (got->array_form && got->array_length < 1) {
    return std::unexpected(
        reader.invalid_length_error(got->array_length, std::string(record_name) + " with 1 element"));
  }
  if (!got->present[0]) return std::unexpected(reader.missing_field_error("rules"));
  if (auto done = reader.finish(); !done) return std::unexpected(done.error());
  return items;
}

// Writes {"rules": [...]} in the pretty form of data files, each item with
// `write_item(JsonWriter&, const T&)`.
template <typename T, typename WriteItem>
std::string write_rules_document(const std::vector<T>& items, WriteItem&& write_item) {
  std::string out;
  JsonWriter writer(out, JsonWriter::Style::kPretty);
  writer.begin_object().key("rules").begin_array();
  for (const T& item : items) write_item(writer, item);
  writer.end_array().end_object();
  return out;
}

}  // namespace ordanex::rules_detail
