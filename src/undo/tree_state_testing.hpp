#pragma once
// What a folder tree holds, as one comparable text: for the round-trip tests
// of undo and deorganize (header only; not part of the library).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ordanex::tree_testing {

// The bytes of the file at `path`.
inline std::string content_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// One line per entry below `root`, sorted by relative path: folders as
// "path/ mode", files as "path mode size mtime content", links as
// "path -> target". Two trees with the same text hold the same paths, kinds,
// modes, sizes, modification times and contents.
inline std::string tree_state(const std::filesystem::path& root) {
  std::vector<std::string> lines;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const std::filesystem::path& path = it->path();
    const std::string relative = path.lexically_relative(root).string();
    struct stat info {};
    ::lstat(path.c_str(), &info);
    std::ostringstream line;
    line << relative;
    if (S_ISLNK(info.st_mode)) {
      line << " -> " << std::filesystem::read_symlink(path).string();
    } else if (S_ISDIR(info.st_mode)) {
      line << "/ " << std::oct << (info.st_mode & 07777);
    } else {
      line << ' ' << std::oct << (info.st_mode & 07777) << std::dec << ' ' << info.st_size << ' '
           << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec << " [" << content_of(path) << ']';
    }
    lines.push_back(line.str());
  }
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (const std::string& line : lines) joined += line + '\n';
  return joined;
}

// The files below `root` alone, as "path=content" sorted and joined by ",":
// a short form for tables. With `sealed_shown`, a vault file's bytes (a
// fresh salt and nonce each time) show as "(sealed)".
inline std::string file_contents(const std::filesystem::path& root, bool sealed_shown = false) {
  std::vector<std::string> items;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    const bool sealed = sealed_shown && entry.path().extension() == ".vault";
    items.push_back(entry.path().lexically_relative(root).string() + "=" +
                    (sealed ? std::string("(sealed)") : content_of(entry.path())));
  }
  std::sort(items.begin(), items.end());
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
  return joined;
}

}  // namespace ordanex::tree_testing
