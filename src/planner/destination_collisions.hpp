#pragma once
// Names that collide: with items placed earlier in the same plan and with
// files already on disk. One registry serves one plan build, in item order,
// so earlier items win names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "fs/file_system.hpp"
#include "settings/settings_enums.hpp"

namespace ordanex {

// Where an included item lands once collisions are settled.
struct Placement {
  std::string name;         // the final name, a collision number included
  std::string destination;  // folder text, "/", name
  bool included = true;
  std::optional<std::string> warning;
};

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
// Unicode lower case) or when anything stands at the path on disk (a
// dangling link too); a failed disk query counts as free. Reads the file
// system, never writes it.
//
// Cost: numbering does not retry the numbers an earlier item of the same
// folder and name already found taken; it remembers the next number to
// try, which gives the same result as trying 2, 3, ... each time (names
// taken stay taken during one build). Each folder is looked up on disk
// once: in a folder that does not exist no name is asked about.
// Not thread-safe; one registry per build.
class DestinationRegistry {
 public:
  // `expected_items` sizes the tables up front (0 when unknown).
  DestinationRegistry(ConflictPolicy policy, FileSystem& fs, std::size_t expected_items = 0);

  // Settles `name` in `folder` for an item that is included and not already
  // in place; `warning` is the item's warning so far.
  Placement place(const std::string& folder, const std::string& name, std::optional<std::string> warning);

  // The same for a `first_choice` whose destination (folder text, "/",
  // name) and its full lower-case form `lowered_destination` were made
  // beforehand, on any thread; the settling itself stays in item order.
  Placement place_prepared(const std::string& folder, Placement first_choice, std::string lowered_destination);

 private:
  enum class FolderState { kAbsent, kPresent };
  bool is_taken(const std::string& folder, const std::string& destination);
  bool exists_on_disk(const std::string& folder, const std::string& destination);

  ConflictPolicy policy_;
  FileSystem& fs_;
  std::unordered_set<std::string> taken_;
  // Exact folder text, NUL, exact name -> the next collision number to try.
  // Exact texts, not lower-cased ones: lower-casing is context-sensitive in
  // a few scripts (final sigma), so two names equal in lower case can still
  // give numbered names that differ in lower case.
  std::unordered_map<std::string, std::uint32_t> next_number_;
  std::unordered_map<std::string, FolderState> folders_;
};

}  // namespace ordanex
