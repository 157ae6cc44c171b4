#pragma once
// The texts an undo gives for a file it leaves where it is because of
// another session: every one of them names sessions as their rows in
// History read (session_label).

#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "storage/session_journal.hpp"
#include "undo/session_label.hpp"

namespace ordanex {

inline constexpr std::string_view kTakenHomePrefix = "The undo of an earlier session (";

// "A later session (…) put a file at {destination}: undo it first"; for a
// reverted one "... that its undo could not move back: move that file away
// first".
AppError later_put_file_there(SessionNames& names, const SessionMeta& holder, std::string_view destination);

// "A later session (…) moved the file at {destination} on to {there}: undo
// it first".
AppError later_moved_file_on(SessionNames& names, const SessionMeta& holder, std::string_view destination,
                             const std::filesystem::path& there);

// "A later session (…) set the file at {destination} aside as {there}: undo
// it first".
AppError later_set_file_aside(SessionNames& names, const SessionMeta& holder, std::string_view destination,
                              const std::filesystem::path& there);

// "A later session (…) copied the file at {destination} to {there}, and the
// file at {destination} went since: undo it first".
AppError later_copied_file_gone_since(SessionNames& names, const SessionMeta& holder, std::string_view destination,
                                      const std::filesystem::path& there);

// "The file at {destination} is not the one this session left there: a
// later session (…) moved that one on to {there}, and its undo did not bring
// it back".
AppError not_this_sessions_file(SessionNames& names, const SessionMeta& holder, std::string_view destination,
                                const std::filesystem::path& there);

// "A later session (…) moved the original at {source} on: undo it first".
AppError later_moved_original_on(SessionNames& names, const SessionMeta& holder, std::string_view source);

// "The undo of an earlier session (…) already took the file at
// {destination} home to {home}".
AppError earlier_undo_took_file_home(SessionNames& names, const SessionMeta& earlier, std::string_view destination,
                                     const std::filesystem::path& home);

}  // namespace ordanex
