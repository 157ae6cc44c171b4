#include "classifier/reason_list.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace ordanex {
namespace {

// A stored list is found by the list it extends (null: none) and the reason
// it adds. Both sides of a key view texts that outlive the lookup: a probe
// views the caller's text, a stored key the stored list's own last text.
struct Key {
  const void* prefix;
  std::string_view reason;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const noexcept {
    const std::size_t h = std::hash<std::string_view>{}(key.reason);
    return h ^ (reinterpret_cast<std::uintptr_t>(key.prefix) * 0x9E3779B97F4A7C15ull);
  }
};

using Index = std::unordered_map<Key, const void*, KeyHash>;

// Hand-written: oneTBB's concurrent maps hide their buckets from the leak checker the tests run under.
// One table for the process behind one mutex, and a small cache per thread
// in front of it: the classification's workers all build the same few
// lists, so each worker takes the lock about once per distinct list.
struct Table {
  std::mutex mutex;
  Index lists;  // guarded by mutex
};

Table& table() {
  // Never destroyed: lists are read until the very end of the program.
  static Table* const stored = new Table();
  return *stored;
}

// Forgets everything once it holds this many lists, which only a run with
// unusually many distinct lists reaches; the shared table still has them.
constexpr std::size_t kThreadCacheLimit = 4096;

}  // namespace

const std::vector<std::string>& ReasonList::empty_texts() noexcept {
  static const std::vector<std::string> none;
  return none;
}

ReasonList::ReasonList(std::initializer_list<std::string_view> reasons) {
  for (std::string_view reason : reasons) push_back(reason);
}

ReasonList::ReasonList(std::span<const std::string> reasons) {
  for (const std::string& reason : reasons) push_back(reason);
}

ReasonList ReasonList::with(std::string_view reason) const {
  thread_local Index cache;
  if (auto found = cache.find(Key{list_, reason}); found != cache.end()) {
    return ReasonList(static_cast<const Stored*>(found->second));
  }
  const Stored* stored = nullptr;
  {
    Table& shared = table();
    std::lock_guard lock(shared.mutex);
    if (auto found = shared.lists.find(Key{list_, reason}); found != shared.lists.end()) {
      stored = static_cast<const Stored*>(found->second);
    } else {
      auto list = std::make_unique<Stored>();
      list->texts.reserve(size() + 1);
      list->texts.assign(begin(), end());
      list->texts.emplace_back(reason);
      shared.lists.emplace(Key{list_, list->texts.back()}, list.get());
      stored = list.release();
    }
  }
  if (cache.size() >= kThreadCacheLimit) cache.clear();
  cache.emplace(Key{list_, stored->texts.back()}, stored);
  return ReasonList(stored);
}

}  // namespace ordanex
