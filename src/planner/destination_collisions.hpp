#pragma once
// Names that collide: with items placed earlier in the same plan and with
// files already on disk. One registry serves one plan build, in item order,
// so earlier items win names.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/optional_text.hpp"
#include "fs/file_system.hpp"
#include "settings/settings_enums.hpp"

namespace ordanex {

// Where an included item lands once collisions are settled.
struct Placement {
  std::string name;         // the final name, a collision number included
  std::string destination;  // folder text, "/", name
  bool included = true;
  OptionalText warning;
};

// A text with its hash (text_hash), worked out ahead of the registry's
// single-threaded pass.
struct HashedText {
  std::string_view text;
  std::size_t hash = 0;
};
std::size_t text_hash(std::string_view text);
inline HashedText hashed(std::string_view text) { return {text, text_hash(text)}; }

// Appends the full Unicode lower-case form of `text` (to_lower) to `out`;
// plain ASCII text needs no allocation. `text` must not view `out`.
void append_lower_case(std::string& out, std::string_view text);

// Holds the lower-cased destinations taken so far and settles each new one
// by the conflict policy:
//   free      -> stays included, destination taken;
//   overwrite -> "Will replace an existing file", stays included (two items
//                of one plan may share a destination);
//   skip      -> "A file with the same name already exists", excluded;
//   rename    -> the first free of "name (2)", "name (3)" ... "name (9999)",
//                with "Renamed to \"…\" due to a conflict" unless the item
//                already has a warning; when all are taken, excluded with
//                "Could not find an available name at the destination"
//                under "name (10000)".
// A destination is taken when an earlier item took it (compared in full
// Unicode lower case), when it is a folder the plan creates (see
// reserve_folder), or when anything stands at the path on disk (a
// dangling link too); a failed disk query counts as free. Reads the file
// system, never writes it.
//
// Cost: numbering does not retry the numbers an earlier item of the same
// folder and name already found taken; it remembers the next number to
// try, which gives the same result as trying 2, 3, ... each time (names
// taken stay taken during one build). Each folder is looked up on disk
// once: in a folder that does not exist no name is asked about. An item
// whose first choice is free costs two table look-ups on hashes made
// beforehand and no allocation.
// Not thread-safe; one registry per build.
class DestinationRegistry {
 public:
  // `expected_items` sizes the tables up front (0 when unknown).
  DestinationRegistry(ConflictPolicy policy, FileSystem& fs, std::size_t expected_items = 0);

  // Marks a folder the plan creates, given in full lower case, and every
  // folder above it as taken for files, whichever item comes first: a file
  // whose destination is one of them collides as with any other file, so
  // the file and the items inside the folder can all reach their places.
  // Under "overwrite" such a file is numbered as under "rename": a folder
  // is never replaced by a file. Call for every folder before any name is
  // settled. Keeps views of `lowered_folder.text`, as settle does.
  void reserve_folder(HashedText lowered_folder);

  // Settles `name` in `folder` for an item that is included and not already
  // in place; `warning` is the item's warning so far.
  Placement place(const std::string& folder, const std::string& name, OptionalText warning);

  // The same for a first choice made beforehand, on any thread:
  // `destination` is join_path_text(folder, name) and `folder` its first
  // `folder.text.size()` bytes' text (a copy, or a view of another string);
  // `lowered` is the destination's full lower-case form. Replaces
  // `destination` when the item is numbered (or gets the number past the
  // last) and updates `warning`. The registry keeps views of
  // `lowered.text`, which must outlive it and stay unchanged.
  struct Settled {
    bool included = true;
    bool destination_changed = false;
  };
  Settled settle(HashedText folder, std::string& destination, HashedText lowered, OptionalText& warning);

  // settle in two steps, for a caller that keeps the destination's text
  // apart from the item: take_if_free takes a free first choice (the
  // common case, which needs only the text) and says so; otherwise it
  // changes nothing, and settle_collision settles the same item.
  bool take_if_free(HashedText folder, std::string_view destination, HashedText lowered);
  Settled settle_collision(HashedText folder, std::string& destination, HashedText lowered, OptionalText& warning);

  // Whether an earlier item of this plan, or a folder it creates, holds
  // the destination whose lower-case form is `lowered`.
  bool taken_by_plan(HashedText lowered) const { return taken_.contains(lowered); }

  // A hint that a destination whose lower-case form has `lowered_hash` is
  // settled soon: starts loading its place in the table. Changes nothing.
  void prefetch(std::size_t lowered_hash) const { taken_.prefetch(lowered_hash); }

 private:
  // Open addressing on the texts' own hashes; holds views, never copies.
  class TakenSet {
   public:
    void reserve(std::size_t count);
    bool contains(HashedText key) const;
    void insert(HashedText key);  // `key` is not in the set yet
    void prefetch(std::size_t hash) const {
      if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }

   private:
    struct Slot {
      const char* data = nullptr;  // null: empty slot
      std::size_t size = 0;
      std::size_t hash = 0;
    };
    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::size_t count_ = 0;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(const std::string& text) const noexcept { return text_hash(text); }
    std::size_t operator()(HashedText key) const noexcept { return key.hash; }
  };
  struct TextEqual {
    using is_transparent = void;
    static std::string_view view(const std::string& text) { return text; }
    static std::string_view view(HashedText key) { return key.text; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
      return view(a) == view(b);
    }
  };
  // Copies of texts in large blocks, for the keys the registry makes itself.
  class TextArena {
   public:
    std::string_view copy(std::string_view text);

   private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
  };
  enum class FolderState { kAbsent, kPresent };

  bool exists_on_disk(HashedText folder, std::string_view destination);
  // Keeps a copy of `text` for as long as the registry.
  HashedText keep(std::string_view text);

  ConflictPolicy policy_;
  FileSystem& fs_;
  TakenSet taken_;            // the destinations taken so far and the reserved folders
  TakenSet planned_folders_;  // the reserved folders alone
  TextArena kept_;  // lower-case keys the registry made itself
  // Exact first-choice destination (kept in `kept_`, hashed by its
  // lower-case form, which equal texts share) -> the next collision number
  // to try. Exact texts, not lower-cased ones: lower-casing is
  // context-sensitive in a few scripts (final sigma), so two names equal in
  // lower case can still give numbered names that differ in lower case.
  struct KeyHash {
    std::size_t operator()(HashedText key) const noexcept { return key.hash; }
  };
  struct KeyEqual {
    bool operator()(HashedText a, HashedText b) const noexcept { return a.text == b.text; }
  };
  std::unordered_map<HashedText, std::uint32_t, KeyHash, KeyEqual> next_number_;
  std::unordered_map<std::string, FolderState, TextHash, TextEqual> folders_;
  std::string candidate_, lowered_candidate_;  // reused while numbering
};

}  // namespace ordanex
