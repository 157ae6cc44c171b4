#include "desktop/settings_file_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "fs/atomic_write.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

// Counts the calls and lets a test wait for the next one.
struct Calls {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  void add() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  // Whether more than `seen` calls came (a generous ceiling: the wait ends
  // at the call).
  bool after(int seen) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return count > seen; });
  }
};

// A save replaces settings.json by renaming; a write in place is seen too.
// Other files of the folder call nothing: the call that follows comes from
// settings.json alone, and before it there was none.
TEST(SettingsFileWatch, ASaveOfSettingsJsonIsNoticed) {
  testing::TempDir dir;
  Calls calls;
  auto watch = watch_settings_file(dir.path(), [&] { calls.add(); });
  ASSERT_TRUE(watch.has_value()) << format_app_error(watch.error());

  ASSERT_TRUE(write_file_atomic(dir.path() / "presets.json", "[]"));
  dir.write("scan_cache.json", "{}");
  ASSERT_TRUE(write_file_atomic(dir.path() / "settings.json", "{}"));
  ASSERT_TRUE(calls.after(0));
  {
    std::lock_guard lock(calls.mutex);
    EXPECT_EQ(calls.count, 1);
  }
  dir.write("settings.json", "{ }");
  EXPECT_TRUE(calls.after(1));
  watch->reset();  // ends its thread
}

TEST(SettingsFileWatch, AMissingFolderCannotBeWatched) {
  testing::TempDir dir;
  auto watch = watch_settings_file(dir.path() / "missing", [] {});
  ASSERT_FALSE(watch.has_value());
  EXPECT_EQ(format_app_error(watch.error()), "Internal error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace ordanex
