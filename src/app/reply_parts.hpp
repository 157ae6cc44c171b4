#pragma once
// Replies too large for the page to take in one task.
//
// The page reads each answer in one go on its main thread: a reply of many
// megabytes (a run's thousands of moved files and log lines) would hold the
// window still while it arrives and is parsed. Such a reply goes out as its
// value with its long arrays left empty (the head), and the page asks for
// their items part by part, each part parsed in a task of its own, until the
// value is whole again.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordanex {

// Replies longer than this go out in parts of about this size.
inline constexpr std::size_t kReplyPartBytes = 256 * 1024;

// A value cut for the page: `head` is the value with every long array left
// empty, each part a JSON object {"at": [keys], "items": [...]} naming, by
// the object keys that lead to it from the head, the array its items go to
// the end of. Applied in order, the parts give back the value.
struct SplitReply {
  std::string head;
  std::vector<std::string> parts;
};

// Cuts `value` (valid JSON text, as the core writes it) when it is longer
// than `part_bytes`: each array longer than that, reached through objects
// only, loses its items to parts of about `part_bytes` each (an item longer
// than that is a part alone). Nothing when no such array is found.
std::optional<SplitReply> split_reply(std::string_view value, std::size_t part_bytes = kReplyPartBytes);

// The parts waiting for the page to ask for them. Thread-safe.
//
// A page asks for a reply's parts as soon as the reply arrives, but many
// replies may arrive together (a burst of plan edits), and none may be lost
// to the others: what bounds the parts kept is the memory they hold, not a
// number of replies. Only a page that went away without asking (or that
// falls ever further behind) leaves them to be dropped.
class ReplyParts {
 public:
  // Bytes of parts kept at once, by default: far more than a burst of the
  // longest replies holds (a run of 30,000 files answers about 14 MB).
  static constexpr std::size_t kKeptBytes = 256 * 1024 * 1024;

  explicit ReplyParts(std::size_t kept_bytes = kKeptBytes) : kept_bytes_(kept_bytes) {}

  // Keeps `parts` and returns the number the page asks for them by. When
  // the parts not yet handed over then hold more than `kept_bytes`, the
  // oldest replies' are dropped until they do not; the reply just kept
  // stays, whatever its size.
  std::uint64_t keep(std::vector<std::string> parts);
  // Hands over part `index` of reply `reply` once; handing over its last
  // part forgets the reply. Nothing for an unknown reply or a part already
  // handed over.
  std::optional<std::string> take(std::uint64_t reply, std::size_t index);
  // The page that would ask is gone.
  void forget_all();

 private:
  struct Kept {
    std::uint64_t id;
    std::vector<std::optional<std::string>> parts;
    std::size_t left;   // parts not yet handed over
    std::size_t bytes;  // their size
  };
  const std::size_t kept_bytes_;
  std::mutex mutex_;
  std::deque<Kept> kept_;
  std::size_t bytes_ = 0;  // of every part kept
  std::uint64_t next_id_ = 1;
};

// The envelope of a reply that went out in parts: {"ok":true,"value":head,
// "parts":N,"reply":id}.
std::string parted_reply_envelope(std::string_view head, std::size_t parts, std::uint64_t reply);

}  // namespace ordanex
