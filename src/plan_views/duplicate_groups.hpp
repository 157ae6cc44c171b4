#pragma once
// The groups of identical files the last analysis found, with the copy each
// group retains.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/app_error.hpp"
#include "base/json_writer.hpp"
#include "planner/plan_records.hpp"
#include "state/app_state.hpp"

namespace ordanex {

// Members in the order of their JSON keys.
struct DuplicateMember {
  std::uint64_t index = 0;  // position in the analysed files = index of the plan item
  std::string path;         // display text
  std::string file_name;    // as scanned
  std::uint64_t size = 0;
  bool is_keeper = false;
  bool operator==(const DuplicateMember&) const = default;
};

struct DuplicateGroup {
  std::string keeper_path;               // display text of the retained copy's path
  std::vector<DuplicateMember> members;  // by index, so the keeper stands where its index puts it
  bool operator==(const DuplicateGroup&) const = default;
};

// Where each path first appears in the analysed files, paths compared
// component by component; built once per listing so finding a retained
// copy costs one probe.
using FirstIndexOfPath = std::unordered_map<std::filesystem::path, std::size_t>;
FirstIndexOfPath first_index_of_path(std::span<const ScannedFile> files);

// One group: the retained copy (the first file whose path is `keeper`,
// found through `first_index`) and the redundant files at `redundant`
// (indices into `files`), all sorted by index. None when no analysed file
// has the retained copy's path. Pure.
std::optional<DuplicateGroup> build_duplicate_group(std::span<const ScannedFile> files,
                                                    const FirstIndexOfPath& first_index,
                                                    const std::filesystem::path& keeper,
                                                    std::span<const std::size_t> redundant);

// The groups of `snapshot`: every analysed file whose path is a key of its
// duplicate map joins the group of the path it maps to. Groups come in the
// order their first redundant file appears; callers must not rely on any
// order. Overrides and exclusions play no part. Linear in the files. Pure.
std::vector<DuplicateGroup> list_duplicate_groups(const AnalysisSnapshot& snapshot);

// The command: lists the groups of the stored analysis, holding its lock
// for the whole listing (memory only, no file is touched). NoActivePlan
// when no analysis is stored. Changes nothing; thread-safe.
Result<std::vector<DuplicateGroup>> get_duplicate_groups(const AppState& state);

// Writes the groups as a JSON array of {"keeperPath","members":[{"index",
// "path","fileName","size","isKeeper"}]}. Never fails.
void serialize_duplicate_groups(JsonWriter& writer, const std::vector<DuplicateGroup>& groups);

// The reply: the array as compact JSON.
std::string encode_duplicate_groups(const std::vector<DuplicateGroup>& groups);

}  // namespace ordanex
