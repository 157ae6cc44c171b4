/*
 * Keeps a process-wide pool of long-lived PDF text helpers, each reached over our end of a Unix
 * socket pair. ask_pdf_text_helper takes a waiting helper of the program, or starts one, and
 * passes the document's descriptor as an SCM_RIGHTS message. It then reads a "<status> <length>"
 * line and the announced text before a deadline. A helper that gave a whole reply goes back to the
 * pool. After a send failure, fault, timeout or capped output the helper is killed and reaped
 * instead. The waiting vector is the only shared state; it is guarded by one mutex, and killing
 * and reaping happen outside the lock.
 */
#include "classifier/pdf_helper_pool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classifier/pdf_text.hpp"
#include "classifier/pdf_text_protocol.hpp"
#include "fs/unique_fd.hpp"

namespace ordanex {
namespace {

namespace protocol = pdf_text_protocol;
using Clock = std::chrono::steady_clock;

// Longest reply line a helper may write before its text.
constexpr std::size_t kMaxReplyLine = 64;

// One running helper. pid -1 marks a helper already ended, which ask_pdf_text_helper checks before
// giving it back. socket is our end of the pair.
struct Helper {
  std::filesystem::path program;
  pid_t pid = -1;
  UniqueFd socket;
};

// Retries waitpid on EINTR. Any other failure sets status to -1, which fail reads as no known
// signal.
void reap(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;  // lost: a host that ignores SIGCHLD reaps children itself
      return;
    }
  }
}

// Kills and reaps the helper; its wait status.
int end_helper(Helper& helper) {
  // The socket is closed first. pid is set to -1 after reaping, so a second call neither kills nor
  // waits again and just returns -1.
  helper.socket.reset();
  int status = -1;
  if (helper.pid > 0) {
    ::kill(helper.pid, SIGKILL);
    reap(helper.pid, status);
    helper.pid = -1;
  }
  return status;
}

// A waiting helper has nothing to say: anything readable, or a hang-up,
// means it has ended or broken the protocol.
bool still_waiting(const Helper& helper) {
  // Uses a zero timeout, so this is a pure check. POLLRDHUP also reports a peer that shut down its
  // end. Only ready == 0, nothing pending, counts as a usable helper.
  pollfd entry{helper.socket.get(), POLLIN | POLLRDHUP, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

// Idle helpers of every program, mixed in one vector of at most kMaxIdlePdfHelpers entries.
class Pool {
 public:
  ~Pool() { stop_waiting(); }

  // Searches from the back, so the most recently returned helper of that program is reused first.
  // The helper is removed under the lock but checked and ended outside it, so a slow kill blocks
  // no other thread. A dead helper is ended and the search repeats until a live one is found or
  // none is left.
  std::optional<Helper> take(const std::filesystem::path& program) {
    while (true) {
      Helper helper;
      {
        std::lock_guard lock(mutex_);
        auto it =
            std::find_if(waiting_.rbegin(), waiting_.rend(), [&](const Helper& h) { return h.program == program; });
        if (it == waiting_.rend()) return std::nullopt;
        helper = std::move(*it);
        // std::next(it).base() is the forward iterator to the same element the reverse iterator
        // points at.
        waiting_.erase(std::next(it).base());
      }
      if (still_waiting(helper)) return helper;
      end_helper(helper);
    }
  }

  // When kMaxIdlePdfHelpers already wait, the surplus helper is ended after the lock is released.
  void give_back(Helper helper) {
    {
      std::lock_guard lock(mutex_);
      if (waiting_.size() < kMaxIdlePdfHelpers) {
        waiting_.push_back(std::move(helper));
        return;
      }
    }
    end_helper(helper);
  }

  // Swaps the whole list out under the lock, then kills and reaps each helper outside it. Helpers
  // in use are not in the vector.
  void stop_waiting() {
    std::vector<Helper> ending;
    {
      std::lock_guard lock(mutex_);
      ending.swap(waiting_);
    }
    for (Helper& helper : ending) end_helper(helper);
  }

  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Helper> waiting_;  // guarded by mutex_
};

// A function-local static, built on first use. Its destructor ends the helpers still waiting when
// the program exits.
Pool& pool() {
  static Pool instance;
  return instance;
}

// A new helper of `program` in serving mode, or the errno of its failed start.
std::expected<Helper, int> start_helper(const std::filesystem::path& program) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::unexpected(errno);
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  const std::string arguments[] = {protocol::kServeFlag, std::to_string(kMaxPdfBytes), std::to_string(kPdfTextPages)};
  auto pid = start_child(program, arguments, theirs.get(), theirs.get());
  if (!pid) return std::unexpected(pid.error());
  return Helper{.program = program, .pid = *pid, .socket = std::move(ours)};
}

// Sends the document's descriptor; false when the helper is gone.
bool send_request(const Helper& helper, int document_fd) {
  // A single data byte carries the request, and the descriptor travels in the control message.
  // MSG_NOSIGNAL turns a gone peer into an error return instead of SIGPIPE. Success means exactly
  // that one byte was sent.
  char byte = protocol::kRequestByte;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec io{&byte, 1};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &document_fd, sizeof(int));
  ssize_t n;
  do {
    n = ::sendmsg(helper.socket.get(), &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

// Clamped to 0..60000 ms, so the int passed to poll is never negative and never overflows.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

enum class Read { kData, kEnd, kTimedOut };

// Appends what the helper has written next to `buffer`, waiting at most
// until `deadline`.
Read read_some(const Helper& helper, std::string& buffer, Clock::time_point deadline) {
  char chunk[64 * 1024];
  while (true) {
    pollfd entry{helper.socket.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || Clock::now() >= deadline) return Read::kTimedOut;
    if (ready == 0) continue;  // a long limit is waited for in slices
    const ssize_t n = ::read(helper.socket.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Read::kEnd;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return Read::kData;
  }
}

// The whole text must be digits: empty text, a sign or a trailing character fails. For example,
// "12" gives 12, while "12 " fails.
bool parse_number(std::string_view text, std::uint64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// "<status> <length>"
bool parse_reply_line(std::string_view line, int& status, std::uint64_t& length) {
  const auto space = line.find(' ');
  std::uint64_t code = 0;
  if (space == std::string_view::npos || !parse_number(line.substr(0, space), code) || code > 255) return false;
  if (!parse_number(line.substr(space + 1), length)) return false;
  status = static_cast<int>(code);
  return true;
}

// Ends the helper after anything but a whole reply.
ChildOutcome fail(Helper& helper, ChildOutcome::End end, std::string output = {}) {
  const int status = end_helper(helper);
  if (end == ChildOutcome::End::kSignalled) {
    const int signal = status != -1 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return {end, signal, std::move(output)};
  }
  return {end, SIGKILL, std::move(output)};
}

// Everything after the request: the reply, or the fault.
ChildOutcome await_reply(Helper& helper, Clock::time_point deadline, std::size_t max_output_bytes) {
  std::string buffer;
  std::size_t line_end;
  // Reads until the first newline. More than kMaxReplyLine bytes without one breaks the protocol.
  while ((line_end = buffer.find('\n')) == std::string::npos) {
    if (buffer.size() > kMaxReplyLine) return fail(helper, ChildOutcome::End::kSignalled);
    const Read got = read_some(helper, buffer, deadline);
    if (got == Read::kTimedOut) return fail(helper, ChildOutcome::End::kTimedOut);
    if (got == Read::kEnd) return fail(helper, ChildOutcome::End::kSignalled);
  }
  int status = 0;
  std::uint64_t length = 0;
  if (line_end > kMaxReplyLine || !parse_reply_line(std::string_view(buffer).substr(0, line_end), status, length)) {
    return fail(helper, ChildOutcome::End::kSignalled);
  }
  // Bytes read past the newline already belong to the text. The line buffer's memory is then
  // released.
  std::string text = buffer.substr(line_end + 1);
  buffer.clear();
  buffer.shrink_to_fit();
  // Reads only up to the cap. With length 100 and cap 40, reading stops once at least 40 bytes are
  // held; the text is cut to 40 and the helper is ended, because the rest is still unread in its
  // socket.
  const std::uint64_t wanted = std::min<std::uint64_t>(length, max_output_bytes);
  // Reserves only when the announced length is within the cap, so a huge announced length cannot
  // force a huge allocation.
  if (length <= max_output_bytes) text.reserve(static_cast<std::size_t>(length));
  while (text.size() < wanted) {
    const Read got = read_some(helper, text, deadline);
    if (got == Read::kTimedOut) return fail(helper, ChildOutcome::End::kTimedOut);
    if (got == Read::kEnd) return fail(helper, ChildOutcome::End::kSignalled);
  }
  if (length > max_output_bytes) {
    text.resize(max_output_bytes);
    return fail(helper, ChildOutcome::End::kOutputCapped, std::move(text));
  }
  // A read can overshoot the announced length, because read_some takes whatever is available.
  if (text.size() > length) {
    // More than announced breaks the protocol: the reply stands, the helper goes.
    text.resize(static_cast<std::size_t>(length));
    end_helper(helper);
  }
  // code holds the reply's status here, not a process exit status.
  return {ChildOutcome::End::kExited, status, std::move(text)};
}

}  // namespace

ChildOutcome ask_pdf_text_helper(const std::filesystem::path& program, int document_fd,
                                 std::chrono::milliseconds time_limit, std::size_t max_output_bytes) {
  // The deadline is fixed before a helper is taken or started, so start-up time counts against
  // time_limit.
  const auto deadline = Clock::now() + time_limit;
  std::optional<Helper> helper = pool().take(program);
  // A pooled helper that fails the send is ended and replaced by a fresh one, so this document
  // does not fail. A fresh helper that fails the send is treated as a fault.
  if (helper && !send_request(*helper, document_fd)) {
    end_helper(*helper);  // it ended while it waited: not this document's fault
    helper.reset();
  }
  if (!helper) {
    auto started = start_helper(program);
    if (!started) return {ChildOutcome::End::kNotStarted, started.error(), {}};
    helper = std::move(*started);
    if (!send_request(*helper, document_fd)) return fail(*helper, ChildOutcome::End::kSignalled);
  }
  ChildOutcome outcome = await_reply(*helper, deadline, max_output_bytes);
  // pid is -1 after every path that ended the helper. So only a running helper that delivered a
  // whole reply returns to the pool.
  if (helper->pid > 0) pool().give_back(std::move(*helper));
  return outcome;
}

void stop_waiting_pdf_text_helpers() { pool().stop_waiting(); }

std::size_t waiting_pdf_text_helpers() { return pool().waiting(); }

}  // namespace ordanex
