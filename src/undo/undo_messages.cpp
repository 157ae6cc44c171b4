#include "undo/undo_messages.hpp"

#include "base/text.hpp"
#include "storage/session_label.hpp"

namespace ordanex {
namespace {

std::string display(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

std::string later(const SessionMeta& holder) { return "A later session (" + session_label(holder) + ")"; }

}  // namespace

AppError later_put_file_there(const SessionMeta& holder, std::string_view destination) {
  if (holder.reverted) {
    return invalid_input(later(holder) + " put a file at " + std::string(destination) +
                         " that its undo could not move back: move that file away first");
  }
  return invalid_input(later(holder) + " put a file at " + std::string(destination) + ": undo it first");
}

AppError later_moved_file_on(const SessionMeta& holder, std::string_view destination,
                             const std::filesystem::path& there) {
  return invalid_input(later(holder) + " moved the file at " + std::string(destination) + " on to " + display(there) +
                       ": undo it first");
}

AppError later_set_file_aside(const SessionMeta& holder, std::string_view destination,
                              const std::filesystem::path& there) {
  return invalid_input(later(holder) + " set the file at " + std::string(destination) + " aside as " + display(there) +
                       ": undo it first");
}

AppError later_copied_file_gone_since(const SessionMeta& holder, std::string_view destination,
                                      const std::filesystem::path& there) {
  return invalid_input(later(holder) + " copied the file at " + std::string(destination) + " to " + display(there) +
                       ", and the file at " + std::string(destination) + " went since: undo it first");
}

AppError not_this_sessions_file(const SessionMeta& holder, std::string_view destination,
                                const std::filesystem::path& there) {
  return invalid_input("The file at " + std::string(destination) +
                       " is not the one this session left there: a later session (" + session_label(holder) +
                       ") moved that one on to " + display(there) + ", and its undo did not bring it back");
}

AppError later_moved_original_on(const SessionMeta& holder, std::string_view source) {
  return invalid_input(later(holder) + " moved the original at " + std::string(source) + " on: undo it first");
}

AppError earlier_undo_took_file_home(const SessionMeta& earlier, std::string_view destination,
                                     const std::filesystem::path& home) {
  return invalid_input(std::string(kTakenHomePrefix) + session_label(earlier) + ") already took the file at " +
                       std::string(destination) + " home to " + display(home));
}

}  // namespace ordanex
