/*
 * Builds the InvalidInput errors an undo gives when another session stands in the way of a file.
 * Each text opens by naming a session through `names`, which gives its label, and a path argument
 * is turned into text lossily. The private helpers share that path rendering and the "A later
 * session (…)" opening. The public functions only join the pieces and never look at the file
 * system.
 */
#include "undo/undo_messages.hpp"

#include "base/text.hpp"

namespace ordanex {
namespace {

// The path's native bytes are decoded as UTF-8 lossily, so a name holding invalid bytes still
// shows in the message.
std::string display(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

// Capitalized opening for messages that start with the holder; not_this_sessions_file names it
// mid-sentence, so it spells its own lowercase form.
std::string later(SessionNames& names, const SessionMeta& holder) { return "A later session (" + names(holder) + ")"; }

}  // namespace

// `destination` comes in as text already, so only path arguments go through display.
AppError later_put_file_there(SessionNames& names, const SessionMeta& holder, std::string_view destination) {
  // A reverted holder's undo has already run, so telling the user to undo it would lead nowhere;
  // they are asked to move the file away instead.
  if (holder.reverted) {
    return invalid_input(later(names, holder) + " put a file at " + std::string(destination) +
                         " that its undo could not move back: move that file away first");
  }
  return invalid_input(later(names, holder) + " put a file at " + std::string(destination) + ": undo it first");
}

AppError later_moved_file_on(SessionNames& names, const SessionMeta& holder, std::string_view destination,
                             const std::filesystem::path& there) {
  return invalid_input(later(names, holder) + " moved the file at " + std::string(destination) + " on to " +
                       display(there) + ": undo it first");
}

AppError later_set_file_aside(SessionNames& names, const SessionMeta& holder, std::string_view destination,
                              const std::filesystem::path& there) {
  return invalid_input(later(names, holder) + " set the file at " + std::string(destination) + " aside as " +
                       display(there) + ": undo it first");
}

AppError later_copied_file_gone_since(SessionNames& names, const SessionMeta& holder, std::string_view destination,
                                      const std::filesystem::path& there) {
  return invalid_input(later(names, holder) + " copied the file at " + std::string(destination) + " to " +
                       display(there) + ", and the file at " + std::string(destination) + " went since: undo it first");
}

AppError not_this_sessions_file(SessionNames& names, const SessionMeta& holder, std::string_view destination,
                                const std::filesystem::path& there) {
  return invalid_input("The file at " + std::string(destination) +
                       " is not the one this session left there: a later session (" + names(holder) +
                       ") moved that one on to " + display(there) + ", and its undo did not bring it back");
}

AppError later_moved_original_on(SessionNames& names, const SessionMeta& holder, std::string_view source) {
  return invalid_input(later(names, holder) + " moved the original at " + std::string(source) + " on: undo it first");
}

AppError earlier_undo_took_file_home(SessionNames& names, const SessionMeta& earlier, std::string_view destination,
                                     const std::filesystem::path& home) {
  // kTakenHomePrefix ends in an open parenthesis, so the ")" here closes it around the earlier
  // session's label.
  return invalid_input(std::string(kTakenHomePrefix) + names(earlier) + ") already took the file at " +
                       std::string(destination) + " home to " + display(home));
}

}  // namespace ordanex
