#pragma once
// Paths compared where they lead, for the undo's questions about the
// journals of other sessions.

#include <string>
#include <string_view>
#include <unordered_map>

#include "fs/file_system.hpp"

namespace ordanex {

// The place a path spells: the folder where it really leads (links and dots
// followed; each folder looked up once), then the name as it is (a link at
// the place itself is the file, not a way to it). A path that is not
// absolute stays as it is. Not thread-safe; one undo uses it.
class Places {
 public:
  explicit Places(FileSystem& fs) : fs_(fs) {}

  // The place `path` spells; the text stays where it is for the life of
  // this object, so views of it may key other maps.
  const std::string& of(std::string_view path);

 private:
  FileSystem& fs_;
  std::unordered_map<std::string, std::string> places_;        // by path
  std::unordered_map<std::string, std::string> real_folders_;  // real_location, by folder
};

}  // namespace ordanex
