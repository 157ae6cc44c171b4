/*
 * Tests start_inotify_watcher against real folders in a temporary directory, reading each JSON
 * payload the watcher sends back into a kind and a path. The WatcherTest fixture gives every test
 * a watched folder and a sibling folder outside it, plus a recording sink. Its settle() makes a
 * fresh marker file and waits for that file's creation event: since one inotify instance keeps its
 * events in order, every earlier change has been reported by then. Tests that need it use a
 * blocking sink, captured logs, the own-changes record with a marking file system, and the
 * launcher.
 */
#include "desktop/inotify_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "state/own_changes.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;

// One decoded event. The defaulted equality compares kind and path; contains() and the ordered
// matching depend on it.
struct Seen {
  std::string kind;
  std::string path;
  bool operator==(const Seen&) const = default;
};

// Lets gtest print a Seen in failure messages and through PrintToString.
std::ostream& operator<<(std::ostream& out, const Seen& seen) { return out << seen.kind << " " << seen.path; }

// Reads the object's keys in order until next_key fails or gives no key, or a value is not a
// string. A malformed payload records a test failure but still returns whatever was read, so the
// loop that calls it goes on.
Seen parse_payload(const std::string& payload) {
  Seen seen;
  JsonReader reader(payload);
  EXPECT_TRUE(reader.begin_object());
  while (true) {
    auto key = reader.next_key();
    if (!key || !*key) break;
    const std::string name(**key);
    auto value = reader.read_string();
    // Any key other than "kind" is stored as the path.
    if (!value) break;
    (name == "kind" ? seen.kind : seen.path) = *value;
  }
  return seen;
}

// Waits for a condition on the events seen so far; fails the test after a
// generous deadline only when the condition never comes true.
bool wait_until(const RecordingEventSink& sink, const std::function<bool(const std::vector<Seen>&)>& done) {
  // On timeout this returns false rather than failing by itself; every caller wraps it in
  // EXPECT_TRUE or ASSERT_TRUE.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<Seen> seen;
    // Each poll parses the whole payload list again, so done() always sees every event received so
    // far.
    for (const auto& payload : sink.payloads()) seen.push_back(parse_payload(payload));
    if (done(seen)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A snapshot of the sink, taken once; events that arrive later are not in it.
std::vector<Seen> seen_events(const RecordingEventSink& sink) {
  std::vector<Seen> seen;
  for (const auto& payload : sink.payloads()) seen.push_back(parse_payload(payload));
  return seen;
}

bool contains(const std::vector<Seen>& events, const Seen& wanted) {
  return std::find(events.begin(), events.end(), wanted) != events.end();
}

// Opening for append creates a missing file, giving a create event, and writes one byte, so an
// existing file gets a modify event.
void touch(const fs::path& path) {
  std::ofstream out(path, std::ios::app);
  out << "x";
}

class WatcherTest : public ::testing::Test {
 public:
  // Both folders are siblings inside one temporary directory, so a rename between them crosses the
  // edge of the watched tree on one file system.
  fs::path root() const { return dir_.path() / "watched"; }
  fs::path outside() const { return dir_.path() / "outside"; }
  // Events carry absolute path strings, so expected paths are built the same way.
  std::string at(const std::string& relative) const { return (root() / relative).string(); }

  void SetUp() override {
    fs::create_directories(root());
    fs::create_directories(outside());
  }

  // Makes a last change and waits for it, so every change made before it
  // has been reported: inotify keeps the order of one instance's events.
  std::vector<Seen> settle() {
    // The counter gives every settle a new name. A reused name would only be modified, and the
    // wait would then match the old marker's creation at once.
    const std::string marker = at("zz-settled-" + std::to_string(markers_++));
    touch(marker);
    // Once the marker's creation is in, all changes made before the touch are in too, as the
    // comment above explains.
    EXPECT_TRUE(wait_until(*sink_, [&](const auto& seen) { return contains(seen, {"Create(Any)", marker}); }));
    return seen_events(*sink_);
  }

  testing::TempDir dir_;
  // Replaced for each case of ReportsEachKindOfChange, so one case never sees another's events.
  std::shared_ptr<RecordingEventSink> sink_ = std::make_shared<RecordingEventSink>();
  int markers_ = 0;
};

// The changes a user makes below the watched folder, each with the events
// that must come in this order (others may come between them, such as the
// "Modify(Any)" of a write) and the events that must not come at all.
TEST_F(WatcherTest, ReportsEachKindOfChange) {
  // before() runs before the watcher starts, so its changes are never reported; change() runs
  // while it watches.
  struct Case {
    const char* name;
    std::function<void(WatcherTest&)> before;
    std::function<void(WatcherTest&)> change;
    std::vector<Seen> expected;  // paths below the watched folder; "@" marks a path outside it
    std::vector<Seen> forbidden;
  };
  // Creates the missing parent folders first, then the file.
  auto write = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    touch(path);
  };
  const std::vector<Case> cases = {
      {"create two levels down",
       [&](WatcherTest& t) { fs::create_directories(t.root() / "a/b"); },
       [&](WatcherTest& t) { write(t.root() / "a/b/new.txt"); },
       {{"Create(Any)", "a/b/new.txt"}},
       {}},
      {"modify",
       [&](WatcherTest& t) { write(t.root() / "a/f.txt"); },
       [&](WatcherTest& t) { touch(t.root() / "a/f.txt"); },
       {{"Modify(Any)", "a/f.txt"}},
       {}},
      {"rename within the tree",
       [&](WatcherTest& t) {
         // Folder b exists before the watch starts, so the rename's target folder is already
         // watched.
         write(t.root() / "a/f.txt");
         fs::create_directories(t.root() / "b");
       },
       [&](WatcherTest& t) { fs::rename(t.root() / "a/f.txt", t.root() / "b/g.txt"); },
       {{"Modify(Name(From))", "a/f.txt"}, {"Modify(Name(To))", "b/g.txt"}},
       {{"Remove(Any)", "a/f.txt"}, {"Create(Any)", "b/g.txt"}}},
      {"moved out of the tree",
       [&](WatcherTest& t) { write(t.root() / "a/f.txt"); },
       [&](WatcherTest& t) { fs::rename(t.root() / "a/f.txt", t.outside() / "f.txt"); },
       {{"Remove(Any)", "a/f.txt"}},
       {{"Modify(Name(From))", "a/f.txt"}}},
      {"moved into the tree",
       [&](WatcherTest& t) { write(t.outside() / "x.txt"); },
       [&](WatcherTest& t) { fs::rename(t.outside() / "x.txt", t.root() / "x.txt"); },
       {{"Create(Any)", "x.txt"}},
       {{"Modify(Name(To))", "x.txt"}}},
      {"remove a file and a folder with its content",
       [&](WatcherTest& t) {
         write(t.root() / "gone.txt");
         write(t.root() / "sub/inner.txt");
       },
       [&](WatcherTest& t) {
         // remove_all deletes the contents before the folder, which is why sub/inner.txt is
         // expected before sub.
         fs::remove(t.root() / "gone.txt");
         fs::remove_all(t.root() / "sub");
       },
       {{"Remove(Any)", "gone.txt"}, {"Remove(Any)", "sub/inner.txt"}, {"Remove(Any)", "sub"}},
       {}},
      {"a new folder, then a file inside it at once",
       [](WatcherTest&) {},
       [&](WatcherTest& t) {
         // The file and the nested folders appear at once, before the watcher can add watches on n
         // and n/deeper. They are expected all the same, because a new folder's contents are
         // reported when its watch is added. n/deeper itself is not required, only allowed.
         fs::create_directories(t.root() / "n/deeper");
         write(t.root() / "n/deeper/f.txt");
         write(t.root() / "n/deeper/later/g.txt");
       },
       {{"Create(Any)", "n"}, {"Create(Any)", "n/deeper/f.txt"}, {"Create(Any)", "n/deeper/later/g.txt"}},
       {}},
      {"a renamed folder reports under its new name",
       [&](WatcherTest& t) { write(t.root() / "a/old.txt"); },
       [&](WatcherTest& t) {
         // The write after the rename must come under c; the forbidden a/new.txt checks that the
         // watches now follow the new name.
         fs::rename(t.root() / "a", t.root() / "c");
         write(t.root() / "c/new.txt");
       },
       {{"Modify(Name(From))", "a"}, {"Modify(Name(To))", "c"}, {"Create(Any)", "c/new.txt"}},
       {{"Create(Any)", "a/new.txt"}}},
      {"a folder moved out is no longer watched",
       [&](WatcherTest& t) { write(t.root() / "a/old.txt"); },
       [&](WatcherTest& t) {
         // The write in the moved folder must not be reported under the old name or the new
         // outside one.
         fs::rename(t.root() / "a", t.outside() / "a");
         write(t.outside() / "a/new.txt");
       },
       {{"Remove(Any)", "a"}},
       {{"Create(Any)", "a/new.txt"}, {"Create(Any)", "@a/new.txt"}}},
      {"a folder moved in is watched",
       [&](WatcherTest& t) { write(t.outside() / "in/old.txt"); },
       [&](WatcherTest& t) {
         // later.txt being reported proves the folder that moved in got its own watch.
         fs::rename(t.outside() / "in", t.root() / "in");
         write(t.root() / "in/later.txt");
       },
       {{"Create(Any)", "in"}, {"Create(Any)", "in/later.txt"}},
       {}},
  };

  // Each case starts from empty folders. The previous case's watcher was destroyed at the end of
  // its iteration, and a new sink is made before the new watcher starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fs::remove_all(outside());
    fs::create_directories(root());
    fs::create_directories(outside());
    c.before(*this);
    sink_ = std::make_shared<RecordingEventSink>();
    // Started after before(), so the setup changes are already on disk and not reported.
    auto watcher = start_inotify_watcher(root(), sink_);
    ASSERT_TRUE(watcher.has_value()) << format_app_error(watcher.error());
    c.change(*this);
    const std::vector<Seen> seen = settle();

    // Expected paths are relative to the watched folder; "@" names one outside it.
    auto absolute = [&](const Seen& e) {
      return Seen{e.kind, e.path.starts_with("@") ? (outside() / e.path.substr(1)).string() : at(e.path)};
    };
    // Ordered subsequence match: next moves only when the next expected event turns up. For
    // expected [From a, To c, Create c/new.txt], seen [From a, Modify x, To c, Create c/new.txt]
    // ends with next 3; the Modify x is skipped.
    std::size_t next = 0;
    for (const Seen& event : seen) {
      if (next < c.expected.size() && event == absolute(c.expected[next])) ++next;
    }
    // On failure this prints the first expected event not found in order.
    EXPECT_EQ(next, c.expected.size()) << "missing, in order, from " << ::testing::PrintToString(seen) << ": "
                                       << (next < c.expected.size() ? absolute(c.expected[next]) : Seen{});
    // Forbidden events are looked for anywhere, in any order.
    for (const Seen& not_wanted : c.forbidden) EXPECT_FALSE(contains(seen, absolute(not_wanted))) << not_wanted;
  }
}

TEST_F(WatcherTest, PayloadIsCompactJsonWithKindThenPath) {
  auto watcher = start_inotify_watcher(root(), sink_);
  ASSERT_TRUE(watcher.has_value());
  touch(root() / "a.txt");
  settle();
  // The first event is the creation of a.txt, before the modify from touch's write.
  EXPECT_EQ(sink_->events().front().name, "quorvane://watch");
  // Exact text: compact JSON, kind before path.
  const std::string expected = R"x({"kind":"Create(Any)","path":")x" + at("a.txt") + R"x("})x";
  EXPECT_EQ(sink_->events().front().payload, expected);
}

TEST_F(WatcherTest, NameThatIsNotUtf8IsSentAsDisplayText) {
  auto watcher = start_inotify_watcher(root(), sink_);
  ASSERT_TRUE(watcher.has_value());
  // The byte 0xFF is not valid UTF-8. The name is expected back with U+FFFD, the replacement
  // character, whose UTF-8 bytes are EF BF BD.
  touch(root() / "bad\xff.txt");
  const auto seen = settle();
  EXPECT_TRUE(contains(seen, {"Create(Any)", at("bad\xEF\xBF\xBD.txt")})) << ::testing::PrintToString(seen);
}

TEST_F(WatcherTest, WatchedFileReportsOnlyThatFile) {
  touch(root() / "watched.txt");
  touch(root() / "other.txt");
  fs::create_directories(root() / "sub");
  auto watcher = start_inotify_watcher(root() / "watched.txt", sink_);
  ASSERT_TRUE(watcher.has_value());
  touch(root() / "other.txt");
  touch(root() / "sub/inner.txt");
  touch(root() / "watched.txt");
  // Waits for any event at all.
  ASSERT_TRUE(wait_until(*sink_, [&](const auto& seen) { return !seen.empty(); }));
  // The change of the watched file came last, so everything before it is in.
  EXPECT_EQ(seen_events(*sink_), (std::vector<Seen>{{"Modify(Any)", at("watched.txt")}}));
}

TEST_F(WatcherTest, RelativePathIsResolvedAgainstTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_.path());
  // The relative name is resolved against the temporary directory made current just before.
  auto watcher = start_inotify_watcher("watched", sink_);
  // The old current folder is restored before the assertion, which would otherwise return early
  // and leave it changed for later tests.
  fs::current_path(previous);
  ASSERT_TRUE(watcher.has_value());
  touch(root() / "r.txt");
  EXPECT_TRUE(contains(settle(), {"Create(Any)", at("r.txt")}));
}

TEST_F(WatcherTest, RefusesWhatIsNeitherFileNorFolder) {
  const fs::path fifo = dir_.path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path dangling = dir_.path() / "dangling";
  fs::create_symlink(dir_.path() / "nothing", dangling);
  // Nine characters with a NUL after the root's name. Its c_str() would stop at the root, which
  // exists, yet the test expects this path to be refused too.
  const fs::path with_nul = root().string() + std::string("\0/missing", 9);
  // Empty, missing, a FIFO, a dangling symlink, and the path with an embedded NUL: all must give
  // the same error text.
  for (const fs::path& path : {fs::path(), dir_.path() / "missing", fifo, dangling, with_nul}) {
    SCOPED_TRACE(path.string());
    auto watcher = start_inotify_watcher(path, sink_);
    ASSERT_FALSE(watcher.has_value());
    EXPECT_EQ(format_app_error(watcher.error()), "Internal error: Input watch path is neither a file nor a directory.");
  }
}

constexpr const char* kWatchStopped = "watched folder removed or renamed, watching stopped";

// Waits until the watcher has logged that it stopped.
std::vector<log::RecordedEvent> wait_for_stop(const log::ScopedCapture& capture) {
  // Polls the captured log every 5 ms, for up to 30 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (capture.with_message(kWatchStopped).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return capture.with_message(kWatchStopped);
}

TEST_F(WatcherTest, RemovedRootEndsTheWatchWithAnError) {
  fs::create_directories(root() / "sub");
  log::ScopedCapture capture;
  auto watcher = start_inotify_watcher(root(), sink_);
  ASSERT_TRUE(watcher.has_value());
  // Running from the start, before anything is removed.
  EXPECT_TRUE((*watcher)->running());
  // remove_all deletes sub before the root, so sub's removal is sent before the watch ends.
  fs::remove_all(root());
  const auto stopped = wait_for_stop(capture);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].level, log::Level::kError);
  EXPECT_EQ(stopped[0].target, "quorvane_lib::features::watch");
  // The log names the watched path as given, in its string form.
  EXPECT_EQ(stopped[0].field_value("path"), root().string());
  EXPECT_TRUE(contains(seen_events(*sink_), {"Remove(Any)", at("sub")}));
  // running() can still be true just after the log line, so it is polled until false.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((*watcher)->running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE((*watcher)->running());
  // Destroying the watcher wakes and joins its thread; this must also work once that thread has
  // ended by itself.
  watcher->reset();  // joins the thread that has already ended
}

TEST_F(WatcherTest, RootRenamedAwayEndsTheWatchAndWatchesNothingMore) {
  fs::create_directories(root() / "sub");
  log::ScopedCapture capture;
  auto watcher = start_inotify_watcher(root(), sink_);
  ASSERT_TRUE(watcher.has_value());
  const fs::path moved = outside() / "moved";
  fs::rename(root(), moved);
  const auto stopped = wait_for_stop(capture);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].level, log::Level::kError);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((*watcher)->running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE((*watcher)->running());
  // Neither the moved tree nor a new folder of the old name is watched.
  const std::size_t before = sink_->payloads().size();
  touch(moved / "late.txt");
  touch(moved / "sub" / "late.txt");
  // A new folder at the old name must not be picked up again.
  fs::create_directories(root());
  touch(root() / "new.txt");
  // A fixed pause, since the absence of events cannot be waited for.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sink_->payloads().size(), before);
  watcher->reset();
}

TEST_F(WatcherTest, ManyFilesCreatedAtOnceAreAllReported) {
  constexpr int kFiles = 10000;
  log::ScopedCapture capture;
  auto watcher = start_inotify_watcher(root(), sink_);
  ASSERT_TRUE(watcher.has_value());
  for (int i = 0; i < kFiles; ++i) {
    // Creates an empty file without writing to it, so there is no modify event from a write.
    const int fd = ::open((root() / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const auto seen = settle();
  std::set<std::string> created;
  for (const Seen& event : seen) {
    if (event.kind == "Create(Any)") created.insert(event.path);
  }
  int missing = 0;
  for (int i = 0; i < kFiles; ++i) missing += created.count(at("f" + std::to_string(i))) == 0 ? 1 : 0;
  // A lost event must always be told; when the kernel queue is large enough
  // for all of them, none may be lost.
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  // If the file cannot be read, the limit stays 0 and the test takes the weaker check below.
  long queue_limit = 0;
  limit_file >> queue_limit;
  // The margin of 100 covers the marker and other events besides the kFiles creations. With a
  // smaller queue, losses are allowed but must have been logged.
  if (queue_limit > kFiles + 100) {
    EXPECT_EQ(missing, 0);
  } else if (missing > 0) {
    EXPECT_FALSE(capture.with_message("watch events were lost").empty());
  }
}

// Holds the watcher's thread inside its first event until released, so
// the kernel queue can be filled past its limit.
class BlockingSink final : public EventSink {
 public:
  // Marks entry and wakes wait_entered(), then blocks the watcher's thread until release(). The
  // lock is dropped before forwarding, so the recorder is never called while the mutex is held.
  Status emit(std::string_view name, std::string_view payload) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    lock.unlock();
    return recorder.emit(name, payload);
  }
  // Returns once the watcher's thread is inside emit().
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Public so tests can wait on what was forwarded once the sink is released.
  RecordingEventSink recorder;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST_F(WatcherTest, OverflowIsLoggedAndTheTreeWatchedAgain) {
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long queue_limit = 0;
  limit_file >> queue_limit;
  // Skipped when the limit cannot be read or is above 100000, the number of files the test would
  // have to create.
  if (queue_limit <= 0 || queue_limit > 100000) GTEST_SKIP() << "inotify queue limit " << queue_limit;

  fs::create_directories(root() / "kept");
  log::ScopedCapture capture;
  auto blocking = std::make_shared<BlockingSink>();
  auto watcher = start_inotify_watcher(root(), blocking);
  ASSERT_TRUE(watcher.has_value());
  // The first event holds the watcher's thread inside emit().
  touch(root() / "first");
  blocking->wait_entered();
  // Ten more creations than the queue can hold, made while nothing reads the queue, so it
  // overflows.
  for (long i = 0; i < queue_limit + 10; ++i) {
    const int fd = ::open((root() / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  blocking->release();

  // The overflow's sign to the listener: one modify of the watched folder itself.
  ASSERT_TRUE(wait_until(blocking->recorder, [&](const auto& seen) {
    return contains(seen, {"Modify(Any)", root()});
  }));
  // Exactly one warning for one overflow.
  EXPECT_EQ(capture.with_message("watch events were lost").size(), 1u);
  // Folders are still watched after the tree was watched anew.
  touch(root() / "kept/after.txt");
  EXPECT_TRUE(wait_until(blocking->recorder, [&](const auto& seen) {
    return contains(seen, {"Create(Any)", at("kept/after.txt")});
  }));
}

// A run's own changes, made through the marking file system, are dropped;
// what the user does meanwhile is reported, also a file that comes where
// the run took one away. Once settle() returns every change made before it
// has been handled, so nothing is waited for; after the record is
// forgotten the same paths are reported again.
TEST_F(WatcherTest, DropsTheRunningOperationsOwnChangesOnly) {
  fs::create_directories(root() / "emptied");
  for (const char* name : {"a.jpg", "b.jpg", "d.txt", "u.jpg"}) touch(root() / name);
  // The watcher and the marking file system share this record; run's changes go into it.
  auto own = std::make_shared<OwnChanges>();
  auto watcher = start_inotify_watcher(root(), sink_, own);
  ASSERT_TRUE(watcher.has_value());
  MarkingFileSystem run(real_file_system(), *own);

  // Every change made through run is the operation's own and must be dropped.
  ASSERT_TRUE(run.mkdir(root() / "Organized", 0755));
  ASSERT_TRUE(run.rename(root() / "a.jpg", root() / "Organized/a.jpg", RenameMode::kNoReplace));
  // A user's file at the path run took away is reported, although run removed a.jpg from there.
  touch(root() / "a.jpg");  // the user's new a.jpg, where the run took one away
  ASSERT_TRUE(run.rename(root() / "b.jpg", outside() / "b.jpg", RenameMode::kNoReplace));
  {
    // The scope closes the temporary file before it is renamed.
    auto temp = run.open(root() / "Organized/c.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_TRUE(temp.has_value());
    const std::byte bytes[] = {std::byte{'c'}};
    ASSERT_TRUE(run.write(temp->get(), bytes));
  }
  ASSERT_TRUE(run.rename(root() / "Organized/c.tmp", root() / "Organized/c.jpg", RenameMode::kNoReplace));
  ASSERT_TRUE(run.unlink(root() / "d.txt"));
  ASSERT_TRUE(run.rmdir(root() / "emptied"));
  touch(root() / "new.jpg");
  // Only the removal half of this move is in the tree, so it comes as Remove(Any).
  fs::rename(root() / "u.jpg", outside() / "u.jpg");  // the user's, moved out: its first half is all there is

  (*watcher)->settle();
  std::set<std::string> paths;
  for (const Seen& event : seen_events(*sink_)) paths.insert(event.path);
  // Only the user's three paths appear; none of run's, including the marker-free settle path.
  EXPECT_EQ(paths, (std::set<std::string>{at("a.jpg"), at("new.jpg"), at("u.jpg")}))
      << ::testing::PrintToString(seen_events(*sink_));
  EXPECT_TRUE(contains(seen_events(*sink_), {"Create(Any)", at("a.jpg")}));
  EXPECT_TRUE(contains(seen_events(*sink_), {"Remove(Any)", at("u.jpg")}));

  // With the record forgotten, a plain rename of a path run made is reported as usual.
  own->forget();
  fs::rename(root() / "Organized/c.jpg", root() / "c.jpg");
  (*watcher)->settle();
  EXPECT_TRUE(contains(seen_events(*sink_), {"Modify(Name(From))", at("Organized/c.jpg")}));
  EXPECT_TRUE(contains(seen_events(*sink_), {"Modify(Name(To))", at("c.jpg")}));
}

// The program's own folders below the watched one (its settings, logs,
// the page engine's caches): nothing in them is reported, whether they
// exist when the watch starts, are made later, or are named through a link;
// the folder beside them is reported as before.
TEST_F(WatcherTest, ChangesBelowTheProgramsOwnFoldersAreNotReported) {
  fs::create_directories(root() / ".config/app");
  fs::create_directories(root() / ".local");
  auto own = std::make_shared<OwnChanges>();
  // The log folder is named through the link to the watched folder's parent.
  fs::create_directory_symlink(dir_.path(), outside() / "parent-link");
  // One own folder exists at the start, one is made later, and one is named through a link to the
  // watched folder's parent.
  own->set_own_folders(
      {root() / ".config/app", root() / ".cache/engine", outside() / "parent-link/watched/.local/logs"});
  auto watcher = start_inotify_watcher(root(), sink_, own);
  ASSERT_TRUE(watcher.has_value());

  touch(root() / ".config/app/settings.json");
  fs::create_directories(root() / ".cache/engine/ab");  // made after the start
  touch(root() / ".cache/engine/ab/shader");
  fs::create_directories(root() / ".local/logs");
  touch(root() / ".local/logs/today.log");
  touch(root() / ".config/other.txt");

  std::set<std::string> paths;
  for (const Seen& event : settle()) paths.insert(event.path);
  // The marker is the only event expected beyond the two checked below.
  paths.erase(at("zz-settled-0"));
  // .cache is reported because only .cache/engine is an own folder; .local/logs, although made
  // after the start, is not.
  EXPECT_EQ(paths, (std::set<std::string>{at(".cache"), at(".config/other.txt")}))
      << ::testing::PrintToString(seen_events(*sink_));
}

// A folder named through a link is watched where it leads: events name the
// real paths, and a run's change is its own whether the run named it
// through the link or by the real path.
TEST_F(WatcherTest, AFolderNamedThroughALinkIsWatchedWhereItLeads) {
  const fs::path link = outside() / "link";
  fs::create_directory_symlink(root(), link);
  for (const char* name : {"by-link.jpg", "by-real.jpg"}) touch(root() / name);
  auto own = std::make_shared<OwnChanges>();
  // The "." and trailing empty component still resolve through the link to the watched folder.
  auto watcher = start_inotify_watcher(outside() / "." / "link" / "", sink_, own);
  ASSERT_TRUE(watcher.has_value());
  MarkingFileSystem run(real_file_system(), *own);

  // run's changes through the link and by the real path are both dropped.
  ASSERT_TRUE(run.mkdir(link / "Organized", 0755));
  ASSERT_TRUE(run.rename(link / "by-link.jpg", link / "Organized/by-link.jpg", RenameMode::kNoReplace));
  ASSERT_TRUE(run.rename(root() / "by-real.jpg", root() / "Organized/by-real.jpg", RenameMode::kNoReplace));
  // Made through the link, yet reported under the real path.
  touch(link / "user.jpg");

  (*watcher)->settle();
  std::set<std::string> paths;
  for (const Seen& event : seen_events(*sink_)) paths.insert(event.path);
  EXPECT_EQ(paths, (std::set<std::string>{at("user.jpg")})) << ::testing::PrintToString(seen_events(*sink_));
}

TEST_F(WatcherTest, SettleReturnsOnceTheWatchHasEnded) {
  auto watcher = start_inotify_watcher(root(), sink_);
  ASSERT_TRUE(watcher.has_value());
  // Captures the ERROR log the removal causes.
  log::ScopedCapture capture;
  fs::remove_all(root());
  // wait_until serves here only as a timed poll; the events themselves are ignored.
  ASSERT_TRUE(wait_until(*sink_, [&](const auto&) { return !(*watcher)->running(); }));
  (*watcher)->settle();
}

// The launcher passes its sink to every watcher it starts; a null own record drops nothing.
TEST(InotifyWatcherLauncher, StartsWatchersThatReportToItsSink) {
  testing::TempDir dir;
  auto sink = std::make_shared<RecordingEventSink>();
  InotifyWatcherLauncher launcher(sink);
  auto watcher = launcher.start(dir.path(), nullptr);
  ASSERT_TRUE(watcher.has_value());
  touch(dir.path() / "x");
  EXPECT_TRUE(wait_until(*sink, [&](const auto& seen) {
    return contains(seen, {"Create(Any)", (dir.path() / "x").string()});
  }));
}

}  // namespace
}  // namespace ordanex
