#include "logging/background_line_writer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ordanex::logging {
namespace {

// Holds the writer thread inside its first write until the test opens the
// gate, so the queue can be filled while nothing drains it.
class GatedDestination final : public LineDestination {
 public:
  void write(std::span<const QueuedLine> lines) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    for (const auto& line : lines) written_.push_back(line.text);
  }
  void wait_until_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void open_gate() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
  std::vector<std::string> written_;
};

TEST(BackgroundLineWriter, AFullQueueDropsNewLinesInsteadOfWaiting) {
  auto gated = std::make_unique<GatedDestination>();
  GatedDestination& destination = *gated;
  auto writer = BackgroundLineWriter::start(std::move(gated), /*capacity=*/4);
  ASSERT_TRUE(writer.has_value());

  ASSERT_TRUE((*writer)->try_push("0", {}));
  destination.wait_until_entered();  // "0" is being written and still counts as waiting
  std::vector<bool> accepted;
  for (int i = 1; i <= 9; ++i) accepted.push_back((*writer)->try_push(std::to_string(i), {}));

  EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, false, false, false, false, false, false}));
  EXPECT_EQ((*writer)->dropped(), 6u);

  // Stopping writes out what was queued before it, in order; later lines are dropped.
  std::thread stopper([&] { (*writer)->stop(); });
  destination.open_gate();
  stopper.join();
  EXPECT_FALSE((*writer)->try_push("late", {}));
  EXPECT_EQ(destination.written(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

}  // namespace
}  // namespace ordanex::logging
