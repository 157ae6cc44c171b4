#include "analysis/duplicate_detection.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/file_hash.hpp"
#include "fs/read_file.hpp"

namespace ordanex {
namespace {

// Enough to tell apart most files of one size that differ (headers, first
// lines) with one small read each; files up to this size go straight to the
// digest, which costs the same single read.
constexpr std::size_t kPrefixBytes = kDuplicatePrefixBytes;

// Files of one exact size, in scan order (indices into the file list).
struct SizeGroup {
  std::uint64_t size = 0;
  std::vector<std::size_t> members;
};

// The groups of two or more files of one size within [min_size, max_size],
// in order of their first member.
std::vector<SizeGroup> shared_size_groups(std::span<const ScannedFile> files, std::uint64_t min_size,
                                          std::uint64_t max_size) {
  std::unordered_map<std::uint64_t, std::size_t> group_of_size;
  std::vector<SizeGroup> groups;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::uint64_t size = files[i].size;
    if (size == 0 || size < min_size || size > max_size) continue;
    auto [it, added] = group_of_size.try_emplace(size, groups.size());
    if (added) groups.push_back(SizeGroup{size, {}});
    groups[it->second].members.push_back(i);
  }
  std::erase_if(groups, [](const SizeGroup& g) { return g.members.size() < 2; });
  return groups;
}

// A 64-bit hash of the first kPrefixBytes of `bytes`. Equal prefixes always
// give equal keys; a rare collision only sends a file on to the full digest.
std::uint64_t prefix_key_of(std::string_view bytes) {
  return std::hash<std::string_view>{}(bytes.substr(0, kPrefixBytes));
}

std::optional<std::uint64_t> prefix_key(const std::filesystem::path& path, FileSystem& fs) {
  auto file = open_regular_readonly(path, fs);
  if (!file) return std::nullopt;
  auto bytes = read_at_most(*file, kPrefixBytes, fs);
  if (!bytes) return std::nullopt;
  return prefix_key_of(*bytes);
}

// The given key of file `i` when it may stand in for reading the file.
const ContentKey* usable_key(std::span<const ScannedFile> files, std::size_t i, const DuplicateScope& scope,
                             bool full) {
  if (scope.known.size() != files.size() || !scope.known[i]) return nullptr;
  const ContentKey& key = *scope.known[i];
  if (key.size != files[i].size || (!full && key.size > kPartialHashBytes)) return nullptr;
  return &key;
}

// Runs `work(i)` for every i below `count` on the pool; the pool's own
// failures (it rethrows what a task threw) become Internal.
template <typename Work>
Status for_each_index(std::size_t count, const Work& work) {
  try {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) work(i);
    });
  } catch (const std::exception& e) {
    return fail(errors::Internal{fmt::format("duplicate detection failed: {}", e.what())});
  }
  return {};
}

bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

// The members of each size group that may still have a twin: all of a group
// of small files, and in a group of larger ones those whose prefix another
// member shares. Appended group after group, each in scan order.
struct Survivors {
  std::vector<std::size_t> files;
  std::vector<std::size_t> group_end;  // one past each group's last survivor in `files`
};

Result<Survivors> filter_by_prefix(std::span<const ScannedFile> files, const std::vector<SizeGroup>& groups,
                                   const DuplicateScope& scope, bool full, const std::atomic<bool>& cancel,
                                   FileSystem& fs) {
  std::vector<std::size_t> probed;
  for (const SizeGroup& group : groups) {
    if (group.size > kPrefixBytes) probed.insert(probed.end(), group.members.begin(), group.members.end());
  }
  std::vector<std::optional<std::uint64_t>> keys(probed.size());
  auto ran = for_each_index(probed.size(), [&](std::size_t i) {
    if (cancelled(cancel)) return;
    if (const ContentKey* known = usable_key(files, probed[i], scope, full)) {
      keys[i] = known->prefix;
    } else {
      keys[i] = prefix_key(files[probed[i]].path, fs);
    }
  });
  if (!ran) return fail(std::move(ran.error()));
  if (cancelled(cancel)) return fail(errors::Cancelled{});

  Survivors survivors;
  std::size_t next_key = 0;
  std::unordered_map<std::uint64_t, std::size_t> seen;
  for (const SizeGroup& group : groups) {
    if (group.size <= kPrefixBytes) {
      survivors.files.insert(survivors.files.end(), group.members.begin(), group.members.end());
    } else {
      const std::size_t first_key = next_key;
      next_key += group.members.size();
      seen.clear();
      for (std::size_t k = first_key; k < next_key; ++k) {
        if (keys[k]) ++seen[*keys[k]];
      }
      for (std::size_t k = first_key; k < next_key; ++k) {
        if (keys[k] && seen[*keys[k]] >= 2) survivors.files.push_back(probed[k]);
      }
    }
    survivors.group_end.push_back(survivors.files.size());
  }
  return survivors;
}

void map_group(std::span<const ScannedFile* const> members, DuplicatePolicy policy, const Clock& clock,
               DuplicateMap& out) {
  const ScannedFile& keeper = *members[retained_member(members, policy, clock)];
  for (const ScannedFile* member : members) {
    if (member->path != keeper.path) out.insert_or_assign(member->path, keeper.path);
  }
}

}  // namespace

std::optional<ContentKey> content_key(std::string_view whole_file) {
  auto digest = bytes_digest(whole_file);
  if (!digest) return std::nullopt;
  return ContentKey{whole_file.size(), prefix_key_of(whole_file), *digest};
}

std::vector<std::uint64_t> duplicate_candidate_sizes(std::span<const ScannedFile> files) {
  std::vector<std::uint64_t> sizes;
  for (const SizeGroup& group : shared_size_groups(files, 0, UINT64_MAX)) sizes.push_back(group.size);
  std::ranges::sort(sizes);
  return sizes;
}

std::size_t newest_member(std::span<const ScannedFile* const> members, const Clock& clock) {
  const auto time_of = [&](const ScannedFile* file) { return file->modified.value_or(clock.now()); };
  std::size_t best = 0;
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (!(time_of(members[i]) < time_of(members[best]))) best = i;
  }
  return best;
}

std::size_t retained_member(std::span<const ScannedFile* const> members, DuplicatePolicy policy, const Clock& clock) {
  switch (policy) {
    case DuplicatePolicy::kKeepNewest: return newest_member(members, clock);
    case DuplicatePolicy::kKeepLargest: {
      std::size_t best = 0;
      for (std::size_t i = 1; i < members.size(); ++i) {
        if (members[i]->size >= members[best]->size) best = i;
      }
      return best;
    }
    case DuplicatePolicy::kKeepFirst:
    case DuplicatePolicy::kExcludeAll: return 0;
  }
  return 0;
}

Result<DuplicateMap> find_duplicates(std::span<const ScannedFile> files, const AppSettings& settings,
                                     const std::atomic<bool>& cancel, const DuplicateEnvironment& env,
                                     const DuplicateScope& scope) {
  const bool full = settings.duplicate_hash_mode == DuplicateHashMode::kFull;
  const std::vector<SizeGroup> groups = shared_size_groups(files, scope.min_size, scope.max_size);
  auto survivors = filter_by_prefix(files, groups, scope, full, cancel, env.fs);
  if (!survivors) return fail(std::move(survivors.error()));

  std::vector<std::optional<Sha256Digest>> digests(survivors->files.size());
  auto ran = for_each_index(survivors->files.size(), [&](std::size_t i) {
    if (cancelled(cancel)) return;
    const std::size_t file = survivors->files[i];
    if (const ContentKey* known = usable_key(files, file, scope, full)) {
      digests[i] = known->digest;
    } else {
      digests[i] = file_digest(files[file].path, full, env.fs);
    }
  });
  if (!ran) return fail(std::move(ran.error()));
  if (cancelled(cancel)) return fail(errors::Cancelled{});

  // Inside one size group, a stable sort by digest makes every content
  // group one run, its members still in scan order.
  DuplicateMap duplicates;
  std::vector<std::size_t> order;
  std::vector<const ScannedFile*> members;
  std::size_t begin = 0;
  for (const std::size_t end : survivors->group_end) {
    order.clear();
    for (std::size_t k = begin; k < end; ++k) {
      if (digests[k]) order.push_back(k);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return *digests[a] < *digests[b]; });
    for (std::size_t run = 0; run < order.size();) {
      std::size_t run_end = run + 1;
      while (run_end < order.size() && *digests[order[run_end]] == *digests[order[run]]) ++run_end;
      if (run_end - run >= 2) {
        members.clear();
        for (std::size_t k = run; k < run_end; ++k) members.push_back(&files[survivors->files[order[k]]]);
        map_group(members, settings.duplicate_policy, env.clock, duplicates);
      }
      run = run_end;
    }
    begin = end;
  }
  return duplicates;
}

}  // namespace ordanex
