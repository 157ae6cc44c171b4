#pragma once
// The six enumerations the settings record holds, with the names they are
// stored and exchanged as. A value's number is its position in the
// declaration; the names are listed in that order everywhere, also in the
// reader's "unknown variant" texts.

#include <array>
#include <cstddef>
#include <string_view>

#include "base/json_reader.hpp"

namespace ordanex {

// Where the new structure is created: a folder named `organizedRootName`
// inside each source folder, or the one folder `customOutputDir`.
enum class OutputMode { kInPlace, kCustom };
// Date folders below the category folders: none, by year, by year and month.
enum class DateGrouping { kNone, kYear, kYearMonth };
// What a transfer does when the destination name is taken.
enum class ConflictPolicy { kRename, kSkip, kOverwrite };
// Files are moved or copied; also the operation of plans and session journals.
enum class FileOperation { kMove, kCopy };
// How much of a file the duplicate hash covers: a part, or all of it.
enum class DuplicateHashMode { kPartial, kFull };
// Which members of a duplicate group stay in the plan.
enum class DuplicatePolicy { kKeepFirst, kKeepNewest, kKeepLargest, kExcludeAll };

// The names of each enumeration, indexed by the value's number.
template <typename E>
struct EnumNames;
template <>
struct EnumNames<OutputMode> {
  static constexpr std::array<std::string_view, 2> kNames = {"inPlace", "custom"};
};
template <>
struct EnumNames<DateGrouping> {
  static constexpr std::array<std::string_view, 3> kNames = {"none", "year", "yearMonth"};
};
template <>
struct EnumNames<ConflictPolicy> {
  static constexpr std::array<std::string_view, 3> kNames = {"rename", "skip", "overwrite"};
};
template <>
struct EnumNames<FileOperation> {
  static constexpr std::array<std::string_view, 2> kNames = {"move", "copy"};
};
template <>
struct EnumNames<DuplicateHashMode> {
  static constexpr std::array<std::string_view, 2> kNames = {"partial", "full"};
};
template <>
struct EnumNames<DuplicatePolicy> {
  static constexpr std::array<std::string_view, 4> kNames = {"keepFirst", "keepNewest", "keepLargest", "excludeAll"};
};

template <typename E>
concept NamedEnum = requires {
  EnumNames<E>::kNames;
};

// The stored name of `value` ("inPlace", "yearMonth", ...). Pure.
template <NamedEnum E>
constexpr std::string_view enum_name(E value) {
  return EnumNames<E>::kNames[static_cast<std::size_t>(value)];
}

// Reads an enumeration value at the reader's position: a string holding a
// name, or an object whose single member is a name with the value null.
// Fails with the reader's texts ("unknown variant `Copy`, expected `move` or
// `copy`", "expected value", ...) and their positions.
template <NamedEnum E>
JsonResult<E> read_enum_value(JsonReader& reader) {
  auto index = reader.read_enum(EnumNames<E>::kNames);
  if (!index) return std::unexpected(index.error());
  return static_cast<E>(*index);
}

// "move" gives kMove, "copy" gives kCopy; any other name (letter case
// counts) fails "unknown variant `{name}`, expected `move` or `copy`",
// without a position. Pure; thread-safe.
JsonResult<FileOperation> file_operation_from_name(std::string_view name);

}  // namespace ordanex
