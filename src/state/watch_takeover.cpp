#include "state/watch_takeover.hpp"

#include <sys/file.h>

#include <thread>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kLogTarget = "quorvane_lib::features::watch";

}  // namespace

WatchTakeover::WatchTakeover(WatchState& watch, std::shared_ptr<WatcherLauncher> launcher,
                             std::function<void(const std::filesystem::path&)> taken)
    : watch_(watch), launcher_(std::move(launcher)), taken_(std::move(taken)) {}

WatchTakeover::~WatchTakeover() { stop(); }

void WatchTakeover::wait_for(std::filesystem::path folder, std::uint64_t request) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->stopped || !watch_.lock_file) return;
  shared_->wanted = std::move(folder);
  shared_->request = request;
  if (!shared_->thread_started) {
    shared_->thread_started = true;
    // Detached: at the end it may still be blocked on the lock, which no
    // call can end; it then holds only what it shares with this object.
    std::thread(run, shared_, this, *watch_.lock_file).detach();
  }
  shared_->changed.notify_all();
}

void WatchTakeover::cancel() {
  std::lock_guard lock(shared_->mutex);
  shared_->wanted.reset();
}

void WatchTakeover::stop() {
  std::unique_lock lock(shared_->mutex);
  shared_->stopped = true;
  shared_->wanted.reset();
  shared_->changed.notify_all();
  shared_->changed.wait(lock, [&] { return !shared_->starting; });
}

bool WatchTakeover::waiting() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->wanted.has_value();
}

void WatchTakeover::start_on(const std::filesystem::path& folder, std::uint64_t request,
                             std::shared_ptr<const UniqueFd> lock) {
  if (before_start_) before_start_();
  // The start finds the lock this process now holds and keeps it with the
  // watcher; without a watcher it goes when `lock` does.
  *watch_.held_lock.lock() = lock;
  auto started = start_watcher_for_request(watch_, *launcher_, folder, request);
  lock.reset();
  // The user asked for something else meanwhile, which has taken effect.
  if (started && !*started) return;
  if (!started) {
    log::warn(kLogTarget, "cannot resume watching the folder",
              {log::field("path", decode_utf8_lossy(folder.native())),
               log::field("error", format_app_error(started.error()))});
    return;
  }
  log::info(kLogTarget, "the watch taken over from another window",
            {log::field("path", decode_utf8_lossy(folder.native()))});
  if (taken_) taken_(folder);
}

void WatchTakeover::run(std::shared_ptr<Shared> shared, WatchTakeover* self, std::filesystem::path lock_file) {
  // `self` is used only while a start is under way, which stop() waits for.
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->changed.wait(lock, [&] { return shared->stopped || shared->wanted.has_value(); });
    if (shared->stopped) return;
    lock.unlock();
    auto fd = open_watch_lock_file(lock_file);
    // Blocked until the other process lets the lock go, however long: no
    // polling while the program is idle.
    const bool locked = fd && real_file_system().flock(fd->get(), LOCK_EX).has_value();
    lock.lock();
    if (shared->stopped) return;
    if (!locked) {
      log::warn(kLogTarget, "watch lock unavailable",
                {log::field("path", lock_file.string()),
                 log::field("error", fd ? std::string("the lock could not be taken") : fd.error())});
      shared->wanted.reset();
      continue;
    }
    // Let go at once when the wait was ended meanwhile.
    if (!shared->wanted) continue;
    const std::filesystem::path folder = std::move(*shared->wanted);
    const std::uint64_t request = shared->request;
    shared->wanted.reset();
    shared->starting = true;
    lock.unlock();
    self->start_on(folder, request, std::make_shared<const UniqueFd>(std::move(*fd)));
    lock.lock();
    shared->starting = false;
    shared->changed.notify_all();
  }
}

}  // namespace ordanex
