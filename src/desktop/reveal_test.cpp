/*
 * Tests FileManagerRevealer against a dbus-daemon started for the test, so the user's session bus
 * is never touched. PrivateBus spawns the daemon and reads its address. FakeFileManager claims the
 * FileManager1 name on that bus and records each call on a thread running its own main loop.
 * RevealTest supplies a FolderOpener that records the URIs it is given. When no daemon is
 * available, every test is skipped in SetUp.
 */
#include "desktop/reveal.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.hpp"

// Passed to posix_spawn so the daemon inherits this process's environment.
extern char** environ;

namespace ordanex {
namespace {

namespace fs = std::filesystem;

// A bus of the test's own: a dbus-daemon with the session configuration,
// started and stopped by its process id.
class PrivateBus {
 public:
  PrivateBus() {
    const std::string daemon = ORDANEX_DBUS_DAEMON;
    // An empty path, or one the build's lookup marked "NOTFOUND", leaves address_ empty, which
    // makes SetUp skip the test.
    if (daemon.empty() || daemon.ends_with("NOTFOUND")) return;
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's stdout becomes the pipe's write end, and --print-address=1 writes the bus
    // address there.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {daemon, "--session", "--nofork", "--nopidfile", "--print-address=1"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, daemon.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Closing the parent's write end lets read return 0 if the daemon exits without printing,
    // instead of blocking forever. The address is the first line, read one byte at a time.
    char c = 0;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
  }
  ~PrivateBus() {
    // SIGTERM stops the daemon, and waitpid reaps it so no zombie outlives the test.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A file manager on the bus that answers ShowItems and ShowFolders and
// remembers what it was asked.
class FakeFileManager {
 public:
  struct Call {
    std::string method;
    std::vector<std::string> uris;
  };

  explicit FakeFileManager(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // The connection is made while context_ is the thread's default, so its method calls are
    // dispatched in context_, which thread_ runs.
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    static const char kInterface[] =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
        "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
        "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable kVtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", node_->interfaces[0], &kVtable,
                                      this, nullptr, nullptr);
    // Claims the FileManager1 name so the revealer's calls reach this object; the reply is freed
    // without checking it.
    GVariant* owned = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned != nullptr) g_variant_unref(owned);
    // The main thread's default context is restored before the loop thread starts.
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }

  ~FakeFileManager() {
    // The loop is stopped and joined before the connection closes, so no callback runs during
    // teardown.
    g_main_loop_quit(loop_);
    thread_.join();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Runs on the fake's thread. The "&s" strings borrow from `parameters`, so each URI is copied.
  // The lock guards against calls() reading from the test thread. An empty reply makes the
  // revealer's call succeed.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* fake = static_cast<FakeFileManager*>(self);
    Call call{method, {}};
    GVariantIter* iter = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &iter, &startup);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(iter, "&s", &uri)) call.uris.emplace_back(uri);
    g_variant_iter_free(iter);
    {
      std::lock_guard lock(fake->mutex_);
      fake->calls_.push_back(call);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// Builds the expected URI the same way the revealer does; `path` must be absolute.
std::string uri_of(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri;
  g_free(uri);
  return text;
}

class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon is not available";
  }
  // Records the folders it is asked to open; fails when told to.
  FolderOpener recording_opener(std::string failure = "") {
    // Captures `this`, so the opener must not outlive the fixture; every URI is recorded before a
    // failure is given.
    return [this, failure](const std::string& uri) -> std::expected<void, std::string> {
      opened_.push_back(uri);
      if (!failure.empty()) return std::unexpected(failure);
      return {};
    };
  }

  PrivateBus bus_;
  testing::TempDir dir_;
  std::vector<std::string> opened_;
};

// Three calls arrive in order, each with exactly one URI; the opener is never used because the
// service answered.
TEST_F(RevealTest, AsksTheFileManagerOverTheBus) {
  FakeFileManager file_manager(bus_.address());
  const fs::path file = dir_.write("photo.jpg", "x");
  const fs::path odd = dir_.write("-e\nrm", "x");  // a leading "-" and a line break
  fs::create_directories(dir_ / "folder");
  FileManagerRevealer revealer(bus_.address(), recording_opener());

  struct Case {
    fs::path path;
    bool is_folder;
    const char* method;
  };
  const Case kCases[] = {
      {file, false, "ShowItems"},
      {odd, false, "ShowItems"},
      {dir_ / "folder", true, "ShowFolders"},
  };
  for (const Case& c : kCases) ASSERT_TRUE(revealer.reveal(c.path, c.is_folder)) << c.path;

  const auto calls = file_manager.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].method, kCases[i].method);
    EXPECT_EQ(calls[i].uris, std::vector<std::string>{uri_of(kCases[i].path)});
  }
  // "%0A" is the line break percent-encoded, so the name reaches the file manager as one URI.
  EXPECT_NE(calls[1].uris[0].find("/-e%0Arm"), std::string::npos) << calls[1].uris[0];
  EXPECT_TRUE(opened_.empty());
}

// The bus is up but no FileManager1 service is registered, so the call fails and the opener gets
// the folder both times.
TEST_F(RevealTest, WithoutTheServiceOpensTheFolder) {
  const fs::path file = dir_.write("sub/photo.jpg", "x");
  FileManagerRevealer revealer(bus_.address(), recording_opener());
  ASSERT_TRUE(revealer.reveal(file, false));
  ASSERT_TRUE(revealer.reveal(dir_ / "sub", true));
  EXPECT_EQ(opened_, (std::vector<std::string>{uri_of(dir_ / "sub"), uri_of(dir_ / "sub")}))
      << "a file's folder is opened, never the file";
}

TEST_F(RevealTest, WithoutABusOpensTheFolder) {
  const fs::path file = dir_.write("photo.jpg", "x");
  // The address names a socket that does not exist, so connect fails before any call is made.
  FileManagerRevealer revealer("unix:path=" + (dir_ / "no-bus-here").string(), recording_opener());
  ASSERT_TRUE(revealer.reveal(file, false));
  EXPECT_EQ(opened_, std::vector<std::string>{uri_of(dir_.path())});
}

// With no service and a failing opener, reveal gives Io for the caller's path, carrying the
// opener's text.
TEST_F(RevealTest, FailureOfBothWaysIsAnIoErrorForThePath) {
  const fs::path file = dir_.write("photo.jpg", "x");
  FileManagerRevealer revealer(bus_.address(), recording_opener("No application is registered to open folders"));
  auto revealed = revealer.reveal(file, false);
  ASSERT_FALSE(revealed.has_value());
  ASSERT_TRUE(revealed.error().is<errors::Io>());
  EXPECT_EQ(revealed.error().get_if<errors::Io>()->path, file);
  EXPECT_EQ(error_source(revealed.error())->description(), "No application is registered to open folders");
}

}  // namespace
}  // namespace ordanex
