#pragma once
// learned_rules.json in the configuration folder: the corrections the user
// made by hand. Every call reads the file afresh.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "rules/learned_rule.hpp"
#include "scanner/scanned_file.hpp"

namespace ordanex {

// The rules in file order. A missing, unreadable, too large (over 64 MiB),
// non-UTF-8 or invalid file gives an empty list, silently; the file is
// never touched. Thread-safe.
std::vector<LearnedRule> load_learned_rules(const std::filesystem::path& config_dir,
                                            FileSystem& fs = real_file_system());

// The folder name a correction of the file at `path` is recorded under:
// none when the path has no parent; the empty text when the parent has no
// last component (the root) or that name is not valid UTF-8; otherwise the
// parent's last component with its case kept. Pure.
std::optional<std::string> correction_folder_name(const std::filesystem::path& path);

// The corrections of one change of many files, gathered so they can be
// recorded with one write: each extension, folder name (see above) and
// category once, in the order first added, with the number of corrections
// it had. Thousands of files of a bulk change make a handful of entries.
// Not thread-safe.
class LearnedCorrections {
 public:
  struct Entry {
    std::string extension;
    std::optional<std::string> parent_folder;
    std::string category_id;
    std::uint64_t count = 0;
  };

  // One more correction of `file` to `category_id`.
  void add(const ScannedFile& file, std::string_view category_id);
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using TextIndex = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

  std::vector<Entry> entries_;
  TextIndex by_rule_;   // extension, folder name and category -> entries_
  TextIndex by_place_;  // the text before the file's name, extension and category -> entries_
  std::string place_;   // reused by add
};

// Records the gathered corrections, giving exactly the rules that recording
// them one by one in the order added would give (see below), with one load
// and one write under the store's lock. Nothing gathered: nothing is read,
// locked or written. Gives the write's or the set-aside's error, in which
// case none of them is recorded.
Status record_learned_corrections(const std::filesystem::path& config_dir, const LearnedCorrections& corrections,
                                  FileSystem& fs = real_file_system());

// Records that the user moved `file` to `category_id` (stored as given):
// the first rule with the same extension, folder name (see above) and
// category, all compared byte for byte, gets one more hit (stopping at the
// largest count rather than wrapping); otherwise a rule with one hit is
// appended. The whole list is rewritten by atomic replace. A store that
// exists but could not be read (larger than 64 MiB too) is set aside first
// (as learned_rules.invalid.json, or the first free numbered name) so its
// rules are not lost; if that fails, nothing is written. Load, change and
// save run under the store's lock (fs/store_lock.hpp), also against other
// processes. Gives the write's or the set-aside's error.
Status record_learned_correction(const std::filesystem::path& config_dir, const ScannedFile& file,
                                 std::string_view category_id, FileSystem& fs = real_file_system());

}  // namespace ordanex
