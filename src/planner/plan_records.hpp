#pragma once
// The plan the user reviews and the executor carries out, the record of the
// analysis every plan is built from, and the user's manual corrections.
// Plain values: copying one copies every text and list (reason lists are
// immutable and shared, so their copies share them), so a plan handed to the
// executor or to a reply never changes afterwards.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/optional_text.hpp"
#include "classifier/categories.hpp"
#include "classifier/classification.hpp"
#include "scanner/scanned_file.hpp"
#include "settings/settings_enums.hpp"

namespace ordanex {

// One analysed file with its planned destination. Members are declared in
// the order of their JSON keys, except the confidence and the flags, which
// sit together at the end so that a plan of hundreds of thousands of items
// spends no bytes on padding. Every member but `is_link` is always written,
// an empty optional as null.
struct PlanItem {
  std::string id;           // "item-" + index
  std::uint64_t index = 0;  // position in the analysis' file list; key of the overrides
  std::string source_path;  // display text
  std::string file_name;    // as scanned
  std::uint64_t size = 0;
  std::string size_label;   // format_size(size)
  OptionalText modified;    // scanned time as "%d/%m/%Y %H:%M"
  std::string category_id;  // effective: the override, else the classifier's
  // The category table's entry of category_id, whose label, icon and
  // colour are written; it lives as long as the program. Null: none (the
  // three are written empty).
  const CategoryDef* category = nullptr;
  OptionalText subcategory;          // only when placed in a subcategory folder
  std::string destination_path;      // folder and final name, display text
  std::string relative_destination;  // below the base folder, else the whole destination
  OptionalText detected_type;        // MIME type found by signature
  ReasonList reasons;                // the classification's list; the manual one for an override
  OptionalText warning;              // several messages joined with " · "
  OptionalText duplicate_of;         // retained copy of a redundant duplicate
  OptionalText renamed_file_name;    // name before numbering, when it differs
  OptionalText cloud_provider;
  OptionalText thumbnail;   // always empty in a built plan
  float confidence = 0.0f;  // rounded to two decimals; 1.0 for an override
  bool included = false;
  bool is_cloud_placeholder = false;
  bool is_sensitive = false;
  bool is_archived = false;
  // The scan met the file as a symbolic link it followed. Not written: the
  // executor alone reads it, to refuse a source that became a link since.
  bool is_link = false;

  bool operator==(const PlanItem&) const = default;
};

// Included items and bytes of one category; texts from the category table.
struct CategorySummary {
  std::string id;
  std::string label;
  std::string icon;
  std::string color;
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  bool operator==(const CategorySummary&) const = default;
};

struct PlanSummary {
  std::uint64_t total_items = 0;
  std::uint64_t included_items = 0;
  std::uint64_t total_bytes = 0;     // over included items
  std::uint64_t warnings = 0;        // items with a warning, included or not
  std::uint64_t duplicates = 0;      // items with duplicate_of, included or not
  std::uint64_t low_confidence = 0;  // classifier confidence below 0.5, before any override
  std::uint64_t analysis_ms = 0;
  // One entry per category with an included item: count descending, then
  // label ascending byte by byte.
  std::vector<CategorySummary> categories;
  std::uint64_t cloud_warnings = 0;
  std::uint64_t archived_items = 0;
  std::uint64_t cache_hits = 0;
  bool operator==(const PlanSummary&) const = default;
};

struct OrganizationPlan {
  std::string id;          // UUID v4, new on every build
  std::string created_at;  // RFC 3339 local time
  std::vector<std::string> roots;
  std::string output_root;  // the custom folder, or every root / organised name joined with " · "
  // What a run of this plan does, recorded when it was built: a run carries
  // out what the plan showed, whatever the settings say by then.
  FileOperation operation = FileOperation::kMove;
  ConflictPolicy conflict_policy = ConflictPolicy::kRename;
  std::vector<PlanItem> items;  // item i has index i
  PlanSummary summary;
  bool operator==(const OrganizationPlan&) const = default;
};

// A finished plan shared read-only by everyone who reads it: the state, the
// reply that carries it and the run that carries it out. A new plan
// replaces the handle, never the plan it points to, so a holder keeps
// reading the plan it took. Empty: no plan.
using PlanHandle = std::shared_ptr<const OrganizationPlan>;

// The record of the last analysis, from which every plan is built. Owned by
// the shared state; a new analysis replaces it whole. Nothing in it is read
// again from disk when a plan is rebuilt.
struct AnalysisSnapshot {
  std::vector<ScannedFile> files;               // scan order; position = plan item index
  std::vector<Classification> classifications;  // one per file, same order
  std::vector<std::filesystem::path> roots;     // the job's order
  // Path of every redundant duplicate -> path of the retained copy of its
  // group, keyed by the exact path texts of `files`.
  std::unordered_map<std::string, std::string> duplicates;
  std::uint64_t analysis_ms = 0;
  std::uint64_t cache_hits = 0;
  // Capture time of each file from its embedded metadata, same order as
  // `files`, read once per analysis and only when `useExifDates` was on
  // (by the classification). Empty when it was off: a plan then dates files by
  // their modification time, also after the setting is turned on, until the
  // next analysis.
  std::vector<std::optional<std::chrono::local_seconds>> capture_times;
};

// The user's manual corrections; in memory only. Every category id in
// `category_overrides` was checked by the command that recorded it;
// `excluded_indices` may hold indices that match no item.
struct PlanOverrides {
  std::unordered_map<std::uint64_t, std::string> category_overrides;
  std::unordered_set<std::uint64_t> excluded_indices;
  bool operator==(const PlanOverrides&) const = default;
};

}  // namespace ordanex
