/*
 * Watches a configuration folder with inotify and calls a callback after settings.json is written
 * or moved into place. watch_settings_file creates a non-blocking inotify descriptor on the folder
 * and an eventfd used only to stop. InotifySettingsWatch owns both, and its thread polls them
 * together, reading inotify batches and calling `saved` once for each batch that names the file.
 * The destructor writes the eventfd and joins the thread.
 */
#include "desktop/settings_file_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "fs/unique_fd.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kSettingsName = "settings.json";

errors::Internal system_failure(int errno_value) { return {SourceError::from_errno(errno_value).text()}; }

class InotifySettingsWatch final : public SettingsFileWatch {
 public:
  InotifySettingsWatch(UniqueFd inotify, UniqueFd stop, std::function<void()> saved)
      : inotify_(std::move(inotify)), stop_(std::move(stop)), saved_(std::move(saved)) {
    // The thread starts only after every member is set, since run reads inotify_, stop_ and
    // saved_.
    thread_ = std::thread([this] { run(); });
  }
  ~InotifySettingsWatch() override {
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of a counter overflow.
    (void)!::write(stop_.get(), &one, sizeof one);
    thread_.join();
  }

 private:
  // Whether the events in `bytes` name settings.json.
  static bool names_settings(const char* bytes, std::size_t size) {
    bool found = false;
    // Events are packed as a header followed by `len` bytes of NUL-padded name; the loop stops
    // when a whole header no longer fits.
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
      inotify_event event;
      std::memcpy(&event, bytes + at, sizeof event);
      const char* name = bytes + at + sizeof(inotify_event);
      // A queue overflow counts as a match, because the dropped events may have named the file.
      if ((event.mask & IN_Q_OVERFLOW) != 0 ||
          (event.len > 0 && std::string_view(name, ::strnlen(name, event.len)) == kSettingsName)) {
        found = true;
      }
      at += sizeof(inotify_event) + event.len;
    }
    return found;
  }

  void run() {
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    for (;;) {
      pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The stop check comes first, so once stop is signalled, any pending inotify events are
      // dropped.
      if (fds[0].revents != 0) return;
      const ssize_t got = ::read(inotify_.get(), buffer.data(), buffer.size());
      if (got < 0) {
        // The descriptor is non-blocking, so EAGAIN only means nothing was left to read.
        if (errno == EINTR || errno == EAGAIN) continue;
        return;
      }
      if (names_settings(buffer.data(), static_cast<std::size_t>(got))) saved_();
    }
  }

  UniqueFd inotify_;
  UniqueFd stop_;
  std::function<void()> saved_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<SettingsFileWatch>> watch_settings_file(const std::filesystem::path& config_dir,
                                                               std::function<void()> saved) {
  UniqueFd inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!inotify) return fail(system_failure(errno));
  // A save replaces the file by renaming a written one onto it; a write in
  // place is seen when it closes.
  if (::inotify_add_watch(inotify.get(), config_dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    return fail(system_failure(errno));
  }
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop) return fail(system_failure(errno));
  return std::make_unique<InotifySettingsWatch>(std::move(inotify), std::move(stop), std::move(saved));
}

}  // namespace ordanex
