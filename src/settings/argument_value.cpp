/*
 * Parses JSON text into an ArgumentValue tree and describes such values for error messages.
 * read_value peeks the next JSON kind from a JsonReader and dispatches on it, recursing for array
 * elements and object members. Numbers go through read_number, which settles their kind by trial
 * reads. Each finished object goes to order_members, which sorts its members and collapses
 * repeated keys. parse_argument_value runs one read_value and then has the reader confirm that the
 * input ended, and describe_argument_value leaves integer, float and string formatting to
 * JsonReader's describe helpers.
 */
#include "settings/argument_value.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace ordanex {
namespace {

// The kind of a number is only known by trying: an integer that fits u64,
// then one that fits i64, else a double. Each try runs on a copy of the
// reader, so a failed try leaves `reader` where the number starts.
JsonStatus read_number(JsonReader& reader, ArgumentValue& out) {
  JsonReader probe = reader;
  if (auto u = probe.read_u64()) {
    out.kind = ArgumentValue::Kind::kUnsigned;
    out.unsigned_value = *u;
    reader = std::move(probe);
    return {};
  }
  probe = reader;
  if (auto i = probe.read_i64()) {
    out.kind = ArgumentValue::Kind::kNegative;
    out.negative_value = *i;
    reader = std::move(probe);
    return {};
  }
  // The last try reads from `reader` itself. For example "7" stops at kUnsigned, "-7" fails
  // read_u64 and becomes kNegative, and "1.5" fails both integer reads and becomes kDouble.
  auto d = reader.read_f64();
  if (!d) return std::unexpected(d.error());
  out.kind = ArgumentValue::Kind::kDouble;
  out.double_value = *d;
  return {};
}

// Sorts the members by key; of equal keys only the one written last stays.
void order_members(ArgumentValue& object) {
  // Sorts positions rather than members, so stable_sort keeps equal keys in the order they were
  // written and the last written one ends each run of equal keys.
  std::vector<std::size_t> order(object.keys.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return object.keys[a] < object.keys[b]; });
  std::vector<std::string> keys;
  std::vector<ArgumentValue> values;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // A member is dropped when the next position in sorted order has the same key. Example: keys
    // b, a, b with values 1, 2, 3 give order 1, 0, 2; b=1 is dropped because b=3 follows it,
    // leaving a=2, b=3.
    const bool superseded = i + 1 < order.size() && object.keys[order[i + 1]] == object.keys[order[i]];
    if (superseded) continue;
    keys.push_back(std::move(object.keys[order[i]]));
    values.push_back(std::move(object.elements[order[i]]));
  }
  object.keys = std::move(keys);
  object.elements = std::move(values);
}

JsonResult<ArgumentValue> read_value(JsonReader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  ArgumentValue value;
  switch (*kind) {
    // kind already defaults to kNull, so only the literal has to be consumed.
    case JsonKind::kNull:
      if (auto ok = reader.read_null(); !ok) return std::unexpected(ok.error());
      break;
    case JsonKind::kBoolean: {
      auto b = reader.read_bool();
      if (!b) return std::unexpected(b.error());
      value.kind = ArgumentValue::Kind::kBoolean;
      value.boolean = *b;
      break;
    }
    case JsonKind::kNumber:
      if (auto ok = read_number(reader, value); !ok) return std::unexpected(ok.error());
      break;
    case JsonKind::kString: {
      auto s = reader.read_string();
      if (!s) return std::unexpected(s.error());
      value.kind = ArgumentValue::Kind::kString;
      value.text = std::move(*s);
      break;
    }
    case JsonKind::kArray: {
      value.kind = ArgumentValue::Kind::kArray;
      if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
      while (true) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto element = read_value(reader);
        // An error inside an element or member is returned as it is, and the partly built value is
        // discarded.
        if (!element) return element;
        value.elements.push_back(std::move(*element));
      }
      break;
    }
    case JsonKind::kObject: {
      value.kind = ArgumentValue::Kind::kObject;
      if (auto ok = reader.begin_object(); !ok) return std::unexpected(ok.error());
      while (true) {
        auto key = reader.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        // The key is pushed before its value is read, so keys and elements stay parallel, index
        // for index, as order_members expects.
        value.keys.emplace_back(**key);
        auto member = read_value(reader);
        if (!member) return member;
        value.elements.push_back(std::move(*member));
      }
      order_members(value);
      break;
    }
  }
  return value;
}

}  // namespace

JsonResult<ArgumentValue> parse_argument_value(std::string_view json) {
  JsonReader reader(json);
  auto value = read_value(reader);
  if (!value) return value;
  // A value followed by more than white space is refused here even though read_value succeeded.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return value;
}

std::string describe_argument_value(const ArgumentValue& value) {
  using Kind = ArgumentValue::Kind;
  switch (value.kind) {
    case Kind::kNull: return "null";
    case Kind::kBoolean: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::kUnsigned: return JsonReader::describe_integer(std::to_string(value.unsigned_value));
    case Kind::kNegative: return JsonReader::describe_integer(std::to_string(value.negative_value));
    case Kind::kDouble: return JsonReader::describe_float(value.double_value);
    case Kind::kString: return JsonReader::describe_string(value.text);
    case Kind::kArray: return "sequence";
    case Kind::kObject: return "map";
  }
  return "value";
}

}  // namespace ordanex
