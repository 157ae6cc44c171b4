#pragma once
// The one answer of one call.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/app_error.hpp"
#include "commands/dispatcher.hpp"

namespace ordanex {

// Sends the answer of one call: the first answer goes through, later ones
// are dropped. Copies share the call, so a copy may travel into a worker's
// continuation. When the last copy goes without an answer having been
// sent, the call is answered with Internal "command ended without a reply"
// (it is never left waiting). Thread-safe.
class Responder {
 public:
  explicit Responder(std::function<void(CommandOutcome)> done);

  void reply(std::string json) const;      // kReply
  void fail(const AppError& error) const;  // kError with error_to_ipc
  void refuse(std::string text) const;     // kText
  void send(CommandOutcome outcome) const;
  // A body's result: its reply written by `encode`, or its error.
  template <typename T, typename Encode>
  void answer(Result<T> result, Encode&& encode) const {
    if (result) {
      reply(encode(std::move(*result)));
    } else {
      fail(result.error());
    }
  }

 private:
  struct Call;
  std::shared_ptr<Call> call_;
};

}  // namespace ordanex
