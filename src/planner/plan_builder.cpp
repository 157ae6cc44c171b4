#include "planner/plan_builder.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/huge_pages.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "classifier/categories.hpp"
#include "fs/real_location.hpp"
#include "planner/archive_rule.hpp"
#include "planner/cloud_check.hpp"
#include "planner/date_texts.hpp"
#include "planner/destination_collisions.hpp"
#include "planner/destination_names.hpp"
#include "planner/encrypted_item.hpp"
#include "planner/format_size.hpp"
#include "planner/identical_twin.hpp"
#include "planner/local_dates.hpp"
#include "planner/local_time_table.hpp"
#include "planner/path_prefix.hpp"
#include "planner/plan_summary.hpp"
#include "settings/folder_settings.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kLogTarget = "quorvane_lib::planner";
constexpr std::string_view kWarningSeparator = " · ";
constexpr std::string_view kOutputRootSeparator = " · ";
constexpr std::string_view kManualReason = "Set manually by the user";

// A classifier category id and a subcategory, viewing the classification.
struct SubcategoryKey {
  std::string_view category;
  std::string_view subcategory;
  bool operator==(const SubcategoryKey&) const = default;
};
struct SubcategoryKeyHash {
  std::size_t operator()(const SubcategoryKey& key) const noexcept {
    return text_hash(key.category) * 31 + text_hash(key.subcategory);
  }
};
// How many files (without an override) carry a subcategory, and the
// subcategory's folder name.
struct SubcategoryFolder {
  std::uint64_t count = 0;
  std::string folder;
};

// The trimmed custom output folder in custom mode, none in place.
Result<std::optional<std::string>> custom_output_root(const AnalysisSnapshot& snapshot, const AppSettings& settings,
                                                      FileSystem& fs) {
  if (settings.output_mode != OutputMode::kCustom) return std::nullopt;
  const std::string_view dir = settings.custom_output_dir ? trim(*settings.custom_output_dir) : std::string_view{};
  if (dir.empty()) return fail(invalid_input("No destination folder configured"));
  if (!is_absolute_folder_text(dir)) return fail(relative_folder_error(FolderSetting::kCustomOutput, dir));
  const auto inside = [&] { return fail(errors::DestinationInsideSource{std::filesystem::path(dir)}); };
  for (const std::filesystem::path& root : snapshot.roots) {
    if (path_within(dir, root.native())) return inside();
  }
  // The same folder may be reached through a link, or as a folder below a
  // link into a source: files put there would land in the source and be
  // scanned again. Compared where both really lead.
  const std::string real_dir = real_location(std::filesystem::path(dir), fs).native();
  for (const std::filesystem::path& root : snapshot.roots) {
    if (path_within(real_dir, real_location(root, fs).native())) return inside();
  }
  return std::string(dir);
}

bool is_sensitive_item(const Classification& cls, const AppSettings& settings) {
  return cls.is_sensitive || (settings.sensitive_enabled && cls.confidence >= 0.5f &&
                              (cls.category_id == "pdf" || cls.category_id == "documents"));
}

// The folder sensitive files go to instead of their own: none for the
// default "Sensitive" folder below the category. A blank setting counts as
// none. Fails when a file needs a vault folder that is not an absolute path.
Result<std::optional<std::string>> vault_folder(const AnalysisSnapshot& snapshot, const AppSettings& settings) {
  const std::optional<std::string>& dir = settings.sensitive_vault_dir;
  if (!dir || is_blank(*dir)) return std::nullopt;
  if (is_absolute_folder_text(*dir)) return *dir;
  const std::size_t count = std::min(snapshot.files.size(), snapshot.classifications.size());
  const std::span<const Classification> placed(snapshot.classifications.data(), count);
  if (std::ranges::any_of(placed, [&](const Classification& c) { return is_sensitive_item(c, settings); })) {
    return fail(relative_folder_error(FolderSetting::kVault, *dir));
  }
  return std::nullopt;  // no file goes there
}

// The roots in normalised form, for placing files cheaply.
struct RootIndex {
  std::vector<std::string> normalized;
  std::vector<std::size_t> text_length;  // of the root as given

  const std::vector<std::filesystem::path>& roots_;

  explicit RootIndex(const std::vector<std::filesystem::path>& roots) : roots_(roots) {
    for (const std::filesystem::path& root : roots) {
      normalized.push_back(normalized_path_text(root.native()));
      text_length.push_back(root.native().size());
    }
  }

  // Of the roots that contain `file`, the one with the longest text, a
  // later one winning a tie; else the first root; none without roots.
  std::optional<std::size_t> root_of(std::string_view text) const {
    std::optional<std::string> path;  // normalised only when a raw comparison cannot decide
    std::optional<std::size_t> best;
    for (std::size_t r = 0; r < normalized.size(); ++r) {
      // The scanner joins each root's own text with the path below it, so
      // the raw text usually answers: a prefix at a component boundary is
      // always a containing root.
      const std::string& raw = roots_[r].native();
      const bool raw_prefix = !raw.empty() && text.starts_with(raw) &&
                              (raw.back() == '/' || (text.size() > raw.size() && text[raw.size()] == '/'));
      if (!raw_prefix) {
        if (!path) path = normalized_path_text(text);
        if (!normalized_within(*path, normalized[r])) continue;
      }
      if (!best || text_length[r] >= text_length[*best]) best = r;
    }
    if (!best && !normalized.empty()) best = 0;
    return best;
  }
};

void append_warning(OptionalText& warning, std::string_view message) {
  if (warning) {
    warning->append(kWarningSeparator).append(message);
  } else {
    warning = std::string(message);
  }
}

void separate(std::string& folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
}

void append_folder(std::string& folder, std::string_view name) {
  separate(folder);
  folder.append(name);
}

// The destination below the base folder; the whole destination when it
// does not lie below it (a vault folder elsewhere, for instance).
std::string relative_destination(const std::string& destination, const std::string& base) {
  // Destinations are built from the base's own text: the common case needs
  // no component comparison.
  if (destination.starts_with(base)) {
    if (!base.empty() && base.back() == '/') return destination.substr(base.size());
    if (destination.size() > base.size() && destination[base.size()] == '/') {
      return destination.substr(base.size() + 1);
    }
  }
  std::optional<std::string> below = path_below(destination, base);
  return below ? std::move(*below) : destination;
}

// What the single-threaded pass needs of an item, made on the pool. No
// member initialisers: the array of them is left unfilled until each item
// is prepared on the pool, which writes a value-initialised one first.
// Kept to 48 bytes: one is held for every file while the plan is built.
struct PendingItem {
  // The destination's lower-case form in the texts of the item's chunk:
  // its offset there until the chunk is done, then its first byte.
  union {
    std::size_t lowered_offset;
    const char* lowered_data;
  };
  const char* destination_data;  // the item's destination text, while the registry has not changed it
  std::size_t lowered_hash;
  std::size_t folder_hash;
  // Text sizes: a destination is a path, far below 4 GiB.
  std::uint32_t lowered_size;
  std::uint32_t destination_size;
  std::uint32_t folder_size;  // the folder's text is the destination's first bytes
  bool needs_registry;
  bool destination_changed;  // by the registry: the relative text is made again
  bool extension_mismatch;   // reported after the registry's own warning

  std::string_view lowered() const { return {lowered_data, lowered_size}; }
  std::string_view destination() const { return {destination_data, destination_size}; }
};
static_assert(sizeof(PendingItem) <= 48);

// The redundant duplicates by path text. Most files are no duplicate: a
// hash of the length and a few bytes (paths differ mostly at their end)
// sends those to an empty slot without hashing the whole path.
class DuplicateIndex {
 public:
  explicit DuplicateIndex(const decltype(AnalysisSnapshot::duplicates)& duplicates) {
    if (duplicates.empty()) return;
    slots_.resize(std::bit_ceil(duplicates.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    for (const auto& [duplicate, kept] : duplicates) {
      std::size_t at = quick_hash(duplicate) & mask;
      while (slots_[at].kept != nullptr) at = (at + 1) & mask;
      slots_[at] = Slot{duplicate, &kept};
    }
  }

  // The retained copy's path text when `path` is a redundant duplicate.
  const std::string* find(std::string_view path) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = quick_hash(path) & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.kept == nullptr) return nullptr;
      if (slot.path == path) return slot.kept;
    }
  }

 private:
  struct Slot {
    std::string_view path;
    const std::string* kept = nullptr;  // null: empty slot
  };

  static std::uint64_t load(std::string_view text, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
  }
  static std::uint64_t quick_hash(std::string_view text) {
    const std::size_t n = text.size();
    std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    if (n >= 16) {
      h ^= load(text, n - 8) * 0xC2B2AE3D27D4EB4Full;
      h = std::rotl(h, 29) ^ load(text, n - 16) * 0x165667B19E3779F9ull;
      h = std::rotl(h, 29) ^ load(text, n / 2 - 4) * 0x27D4EB2F165667C5ull;
    } else {
      for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
  }

  std::vector<Slot> slots_;  // a power of two long, at most half full
};

// Readies the raw storage of a large array before its elements are made
// on one thread: asks the kernel for huge pages (tens of megabytes of plan
// items then cost a few hundred page faults instead of thousands; only a
// hint, nothing changes when it is refused) and touches every page on the
// task pool, so the kernel clears them in parallel.
void ready_storage(void* data, std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  constexpr std::size_t kPage = 4096;
  prefer_huge_pages(data, bytes);
  unsigned char* const bytes_at = static_cast<unsigned char*>(data);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bytes, kHugePage),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t at = range.begin(); at < range.end(); at += kPage) bytes_at[at] = 0;
                    });
}

// Runs `work(begin, end)` over chunks of [0, count) on the task pool.
template <typename Work>
void for_each_item(std::size_t count, const Work& work) {
  constexpr std::size_t kChunk = 512;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kChunk),
                    [&](const tbb::blocked_range<std::size_t>& range) { work(range.begin(), range.end()); });
}

}  // namespace

Result<OrganizationPlan> build_plan(const AnalysisSnapshot& snapshot, const AppSettings& settings,
                                    const PlanOverrides& overrides, const PlanEnvironment& env) {
  auto custom_root = custom_output_root(snapshot, settings, env.fs);
  if (!custom_root) return fail(std::move(custom_root.error()));
  auto vault_dir = vault_folder(snapshot, settings);
  if (!vault_dir) return fail(std::move(vault_dir.error()));

  // Preparation.
  const std::size_t file_count = snapshot.files.size();
  // Subcategory sizes, counted on the pool in tables per thread and added.
  using SubcategoryTable = std::unordered_map<SubcategoryKey, SubcategoryFolder, SubcategoryKeyHash>;
  tbb::combinable<SubcategoryTable> subcategory_counts;
  for_each_item(std::min(file_count, snapshot.classifications.size()), [&](std::size_t begin, std::size_t end) {
    SubcategoryTable& counts = subcategory_counts.local();
    for (std::size_t i = begin; i < end; ++i) {
      const Classification& c = snapshot.classifications[i];
      if (c.subcategory && !overrides.category_overrides.contains(i)) ++counts[{c.category_id, *c.subcategory}].count;
    }
  });
  SubcategoryTable subcategories;
  subcategory_counts.combine_each([&](const SubcategoryTable& counts) {
    for (const auto& [key, entry] : counts) subcategories[key].count += entry.count;
  });
  for (auto& [key, entry] : subcategories) entry.folder = sanitize_folder_name(key.subcategory);
  const std::uint64_t min_subcategory_size = std::max<std::uint64_t>(settings.min_files_per_folder, 1);
  std::array<std::string, kCategoryCount> category_folders;
  const CategoryDef* const category_table = all_categories().data();
  for (std::size_t k = 0; k < kCategoryCount; ++k) category_folders[k] = sanitize_folder_name(category_table[k].folder);
  // Looking a path up in the snapshot's own map would build a
  // std::filesystem::path for every file.
  const DuplicateIndex duplicate_of(snapshot.duplicates);
  const std::optional<std::string>& vault = *vault_dir;
  const bool exclude_all_duplicates = settings.duplicate_policy == DuplicatePolicy::kExcludeAll;
  const DateTimeFields now = local_fields(env.clock.now());
  const std::optional<std::int64_t> archive_before = archive_cutoff(settings, now);
  const std::string archive_dir = sanitize_folder_name(archive_folder_name(settings));
  const std::string organized_name = sanitize_folder_name(settings.organized_root_name);
  std::optional<std::string_view> rename_template;
  if (settings.rename_enabled && !is_blank(settings.rename_template)) rename_template = settings.rename_template;

  const RootIndex roots(snapshot.roots);
  std::vector<std::string> root_bases;  // each root joined with the organised folder's name
  for (const std::filesystem::path& root : snapshot.roots)
    root_bases.push_back(join_path_text(root.native(), organized_name));
  const std::string no_root_base = join_path_text(".", organized_name);

  const Classification fallback_classification;
  const ReasonList manual_reasons{kManualReason};
  // The analysis gives one classification per file; a shorter list is a
  // caller's mistake that must not crash a rebuild.
  const auto classification_of = [&](std::size_t i) -> const Classification& {
    return i < snapshot.classifications.size() ? snapshot.classifications[i] : fallback_classification;
  };
  // The folder an item's relative destination is given below.
  const auto base_of = [&](const ScannedFile& file) -> const std::string* {
    if (*custom_root) return &**custom_root;
    const std::optional<std::size_t> root = roots.root_of(file.path);
    return root ? &root_bases[*root] : &no_root_base;
  };

  // Every item is worked out on the pool except where names collide: the
  // registry settles those in one pass in item order, so earlier items win
  // names exactly as in a build on one thread.
  OrganizationPlan plan;
  plan.items.reserve(file_count);
  ready_storage(plan.items.data(), file_count * sizeof(PlanItem));
  plan.items.resize(file_count);
  const auto pending = std::make_unique_for_overwrite<PendingItem[]>(file_count);
  const auto item_categories = std::make_unique_for_overwrite<const CategoryDef*[]>(file_count);
  std::mutex lowered_mutex;
  std::vector<std::unique_ptr<std::string>> lowered_chunks;
  // The folders the included items go into, lower-cased (views of the
  // chunks' texts), each once per chunk.
  std::vector<HashedText> planned_folders;
  std::atomic<std::uint64_t> low_confidence{0};  // classifier confidence below 0.5, before any override
  const LocalTimeTable local_times(snapshot.files);
  const auto prepare = [&](std::size_t i, std::string& folder, std::string& lowered) {
    const ScannedFile& file = snapshot.files[i];
    const Classification& cls = classification_of(i);
    const auto override_it = overrides.category_overrides.find(i);
    const bool overridden = override_it != overrides.category_overrides.end();
    const CategoryDef& category = category_def(overridden ? override_it->second : cls.category_id);
    item_categories[i] = &category;

    const std::string* const base = base_of(file);

    const std::optional<DateTimeFields> modified =
        file.modified ? std::optional(local_times.fields(*file.modified)) : std::nullopt;
    std::optional<DateTimeFields> date = modified;
    if (settings.use_exif_dates && i < snapshot.capture_times.size() && snapshot.capture_times[i]) {
      date = local_time_fields(*snapshot.capture_times[i]);
    }

    // Year texts hold only digits and a sign, which sanitising keeps.
    folder.assign(*base);
    const bool archived = archive_before && date && is_archived_date(*date, *archive_before);
    if (archived) {
      append_folder(folder, archive_dir);
      separate(folder);
      append_year_text(folder, *date);
    }
    append_folder(folder, category_folders[static_cast<std::size_t>(&category - category_table)]);

    OptionalText subcategory;
    // "Main categories only" holds for every file: also for a subcategory
    // that a rule or the media metadata gave, and for a plan rebuilt from
    // an analysis made with subcategories.
    if (!overridden && cls.subcategory && settings.use_subcategories) {
      const SubcategoryFolder& entry = subcategories.find({cls.category_id, *cls.subcategory})->second;
      if (entry.count >= min_subcategory_size) {
        append_folder(folder, entry.folder);
        subcategory = cls.subcategory;
      }
    }
    if (date && settings.date_grouping == DateGrouping::kYear) {
      separate(folder);
      append_year_text(folder, *date);
    } else if (date && settings.date_grouping == DateGrouping::kYearMonth) {
      separate(folder);
      append_year_month_text(folder, *date);
    }
    const std::string* const kept_copy = duplicate_of.find(file.path);
    const bool is_duplicate = kept_copy != nullptr;
    if (is_duplicate) append_folder(folder, "Duplicates");

    const bool sensitive = is_sensitive_item(cls, settings);
    if (sensitive) {
      if (vault) {
        folder = *vault;
      } else {
        append_folder(folder, "Sensitive");
      }
    }

    const bool included = !overrides.excluded_indices.contains(i) && !(exclude_all_duplicates && is_duplicate);

    CloudFlags cloud;
    if (settings.warn_cloud_files) cloud = check_cloud_file(file, env.probe);

    PlanItem& item = plan.items[i];
    PendingItem& slot = pending[i];
    slot = PendingItem{};
    const bool encrypted = is_encrypted_item(sensitive, settings);
    if (!rename_template && !encrypted && keeps_scanned_name(file.name)) {
      item.destination_path = join_path_text(folder, file.name);
    } else {
      const RenameTokens tokens{date, category.folder,
                                subcategory ? std::optional<std::string_view>(*subcategory) : std::nullopt, file.size};
      PlannedName planned = plan_file_name(file.name, rename_template, tokens, encrypted);
      item.destination_path = join_path_text(folder, planned.name);
      item.renamed_file_name = std::move(planned.renamed_file_name);
    }
    if (is_in_folder_ignoring_case(file.path, folder)) {
      item.included = false;
      item.warning = "Already in the correct location";
    } else {
      item.included = included;
      item.warning = std::move(cloud.warning);
      if (included) {
        slot.lowered_offset = lowered.size();
        append_lower_case(lowered, item.destination_path);
        slot.lowered_size = static_cast<std::uint32_t>(lowered.size() - slot.lowered_offset);
        slot.lowered_hash = text_hash(std::string_view(lowered).substr(slot.lowered_offset));
        slot.folder_hash = text_hash(folder);
        slot.folder_size = static_cast<std::uint32_t>(folder.size());
        slot.destination_data = item.destination_path.data();
        slot.destination_size = static_cast<std::uint32_t>(item.destination_path.size());
        slot.needs_registry = true;
      }
    }
    if (cls.extension_mismatch) {
      if (slot.needs_registry) {
        slot.extension_mismatch = true;
      } else {
        append_warning(item.warning, fmt::format("The actual file format is .{}", *cls.extension_mismatch));
      }
    }
    item.relative_destination = relative_destination(item.destination_path, *base);

    item.id = fmt::format(FMT_COMPILE("item-{}"), i);
    item.index = i;
    item.source_path = file.path;
    item.file_name = file.name;
    item.size = file.size;
    item.size_label = format_size(file.size);
    if (modified) item.modified = modified_text(*modified);
    item.category_id = category.id;
    item.category = &category;
    item.subcategory = std::move(subcategory);
    item.detected_type = cls.detected_mime;
    item.confidence = round_confidence(overridden ? 1.0f : cls.confidence);
    item.reasons = overridden ? manual_reasons : cls.reasons;
    if (is_duplicate) item.duplicate_of = *kept_copy;
    item.is_cloud_placeholder = cloud.placeholder;
    item.cloud_provider = std::move(cloud.provider);
    item.is_sensitive = sensitive;
    item.is_archived = archived;
    item.is_link = file.attributes && file.attributes->reparse_point;
  };
  for_each_item(file_count, [&](std::size_t begin, std::size_t end) {
    std::string folder;  // the item's destination folder; one buffer per chunk
    std::string lowered;  // the chunk's lower-case destinations, one after the other
    lowered.reserve((end - begin) * 96);
    std::uint64_t low = 0;
    for (std::size_t i = begin; i < end; ++i) {
      prepare(i, folder, lowered);
      if (classification_of(i).confidence < 0.5f) ++low;
    }
    low_confidence += low;
    if (lowered.empty()) return;
    // Kept until the registry is done: no room left over from the guess
    // above, nor from doubling when a chunk's paths were longer.
    lowered.shrink_to_fit();
    auto kept = std::make_unique<std::string>(std::move(lowered));
    // The folders these items go into, lower-cased, each about once: the
    // exact folder text, whose hash is at hand, finds a repeat in a table
    // of the chunk's folders, twice as large as a chunk, one item a slot;
    // the registry drops what slips through.
    constexpr std::size_t kRecent = 1024;
    std::array<std::uint32_t, kRecent> recent{};  // an item's place in the chunk plus one; 0 for none
    std::vector<HashedText> folders;
    for (std::size_t i = begin; i < end; ++i) {
      PendingItem& slot = pending[i];
      if (!slot.needs_registry) continue;
      slot.lowered_data = kept->data() + slot.lowered_offset;
      std::uint32_t& seen = recent[slot.folder_hash % kRecent];
      if (seen != 0) {
        const PendingItem& other = pending[begin + seen - 1];
        if (other.folder_hash == slot.folder_hash && other.folder_size == slot.folder_size &&
            std::memcmp(other.destination_data, slot.destination_data, slot.folder_size) == 0) {
          continue;
        }
      }
      seen = static_cast<std::uint32_t>(i - begin + 1);
      // A name never holds "/", also in lower case: the folder is all
      // before the last one.
      const std::string_view lowered_path = slot.lowered();
      const std::size_t slash = lowered_path.rfind('/');
      if (slash != std::string_view::npos && slash != 0) folders.push_back(hashed(lowered_path.substr(0, slash)));
    }
    const std::lock_guard lock(lowered_mutex);
    lowered_chunks.push_back(std::move(kept));
    planned_folders.insert(planned_folders.end(), folders.begin(), folders.end());
  });

  // Items the registry numbered, or whose own warning must follow the
  // registry's: finished on the pool afterwards.
  std::vector<std::size_t> to_finish;
  {
    DestinationRegistry registry(settings.conflict_policy, env.fs, file_count + planned_folders.size());
    // Every folder first: a file may not take the name of a folder that a
    // later item needs, nor an earlier one.
    for (const HashedText folder : planned_folders) registry.reserve_folder(folder);
    // The pass waits on memory more than it computes: the texts of the
    // items a few places ahead are loaded while this one is settled. Items
    // whose first choice is free are settled from their pending record
    // alone, without loading the item.
    constexpr std::size_t kAhead = 6;
    for (std::size_t i = 0; i < file_count; ++i) {
      if (i + kAhead < file_count && pending[i + kAhead].needs_registry) {
        const PendingItem& ahead = pending[i + kAhead];
        __builtin_prefetch(ahead.lowered_data);
        __builtin_prefetch(ahead.destination_data);
        registry.prefetch(ahead.lowered_hash);
      }
      PendingItem& slot = pending[i];
      if (!slot.needs_registry) continue;
      const HashedText folder{slot.destination().substr(0, slot.folder_size), slot.folder_hash};
      const HashedText lowered{slot.lowered(), slot.lowered_hash};
      if (registry.take_if_free(folder, slot.destination(), lowered)) {
        if (slot.extension_mismatch) to_finish.push_back(i);
        continue;
      }
      PlanItem& item = plan.items[i];
      // What stands there on disk may be this very file, put there by an
      // earlier copy: it is organized already, and a second copy would
      // only be a numbered duplicate.
      const ScannedFile& file = snapshot.files[i];
      if (!registry.taken_by_plan(lowered) &&
          is_identical_twin(file.path, file.size, item.destination_path, env.fs)) {
        item.included = false;
        item.warning = std::string(kIdenticalAtDestination);
        continue;
      }
      const DestinationRegistry::Settled settled =
          registry.settle_collision(folder, item.destination_path, lowered, item.warning);
      item.included = settled.included;
      slot.destination_changed = settled.destination_changed;
      if (settled.destination_changed || slot.extension_mismatch) to_finish.push_back(i);
    }
  }
  for_each_item(to_finish.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t i = to_finish[k];
      const PendingItem& slot = pending[i];
      PlanItem& item = plan.items[i];
      if (slot.destination_changed) {
        item.relative_destination = relative_destination(item.destination_path, *base_of(snapshot.files[i]));
      }
      if (slot.extension_mismatch) {
        append_warning(item.warning,
                       fmt::format("The actual file format is .{}", *classification_of(i).extension_mismatch));
      }
    }
  });

  plan.summary = summarize_items(plan.items, std::span(item_categories.get(), file_count));
  plan.summary.low_confidence = low_confidence.load();
  plan.summary.analysis_ms = snapshot.analysis_ms;
  plan.summary.cache_hits = snapshot.cache_hits;

  plan.id = new_uuid_v4();
  plan.created_at = format_rfc3339(now);
  plan.roots.reserve(snapshot.roots.size());
  for (const std::filesystem::path& root : snapshot.roots) plan.roots.push_back(root.native());
  if (*custom_root) {
    plan.output_root = **custom_root;
  } else {
    for (std::size_t r = 0; r < root_bases.size(); ++r) {
      if (r > 0) plan.output_root.append(kOutputRootSeparator);
      plan.output_root.append(root_bases[r]);
    }
  }
  plan.operation = settings.operation;
  plan.conflict_policy = settings.conflict_policy;

  log::info(kLogTarget, "organization plan assembled",
            {log::field("items", plan.summary.total_items), log::field("included", plan.summary.included_items),
             log::field("warnings", plan.summary.warnings)});
  return plan;
}

}  // namespace ordanex
