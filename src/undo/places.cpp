/*
 * Gives each path its place and caches the answer by the path as spelled. Absolute paths have
 * their folder resolved through a second cache keyed by folder, so two paths into the same folder
 * resolve it only once.
 */
#include "undo/places.hpp"

#include <filesystem>
#include <utility>

#include "fs/real_location.hpp"

namespace ordanex {

const std::string& Places::of(std::string_view path) {
  if (const auto known = places_.find(std::string(path)); known != places_.end()) return known->second;
  const std::filesystem::path spelled(path);
  std::string place;
  if (!spelled.is_absolute()) {
    place = spelled.native();
  } else {
    const std::filesystem::path folder = spelled.parent_path();
    // try_emplace adds an empty entry only the first time a folder is seen, so real_location runs
    // once per folder.
    auto [real, added] = real_folders_.try_emplace(folder.native());
    if (added) real->second = real_location(folder, fs_).native();
    place = real->second;
    // A folder that resolves to / already ends with a slash, so /x gives /x rather than //x.
    if (!place.ends_with('/')) place.push_back('/');
    place += spelled.filename().native();
  }
  // Elements of an unordered map stay where they are as it grows.
  return places_.insert_or_assign(std::string(path), std::move(place)).first->second;
}

}  // namespace ordanex
