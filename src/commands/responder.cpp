/*
 * Every Responder copy shares one Call. Its atomic flag lets only the first send through, and when
 * the last copy is destroyed without a send, the Call itself answers with an Internal error.
 */
#include "commands/responder.hpp"

namespace ordanex {

struct Responder::Call {
  std::function<void(CommandOutcome)> done;
  std::atomic<bool> answered{false};

  void send(CommandOutcome outcome) {
    // exchange tests and sets the flag in one step, so if threads race, only one outcome is
    // delivered.
    if (answered.exchange(true)) return;
    // Without a callback the outcome is dropped, but the call still counts as answered.
    if (done) done(std::move(outcome));
  }
  // Runs when the last shared owner lets go.
  ~Call() {
    if (!answered.load()) {
      send(CommandOutcome{CommandOutcome::Kind::kError,
                          error_to_ipc(AppError(errors::Internal{"command ended without a reply"}))});
    }
  }
};

Responder::Responder(std::function<void(CommandOutcome)> done) : call_(std::make_shared<Call>()) {
  call_->done = std::move(done);
}

void Responder::send(CommandOutcome outcome) const { call_->send(std::move(outcome)); }
void Responder::reply(std::string json) const { send(CommandOutcome{CommandOutcome::Kind::kReply, std::move(json)}); }
void Responder::fail(const AppError& error) const {
  send(CommandOutcome{CommandOutcome::Kind::kError, error_to_ipc(error)});
}
void Responder::refuse(std::string text) const { send(CommandOutcome{CommandOutcome::Kind::kText, std::move(text)}); }

}  // namespace ordanex
