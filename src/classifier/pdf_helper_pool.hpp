#pragma once
// Long-lived PDF text helpers, each fed many documents over its socket.

#include <chrono>
#include <cstddef>
#include <filesystem>

#include "classifier/bounded_child.hpp"

namespace ordanex {

// Most helpers kept waiting between documents; a helper given back when
// this many wait already is ended.
inline constexpr std::size_t kMaxIdlePdfHelpers = 8;

// Asks a helper running `program` in serving mode (pdf_text_protocol.hpp,
// with kMaxPdfBytes and kPdfTextPages) for the text of the open document
// `document_fd`. Takes a waiting helper of that program, or starts one when
// none waits (a helper that ended while waiting is reaped and replaced), and
// gives it back afterwards. The outcome reads as for a one-document run:
// kExited with the reply's status and text; kSignalled for a crash, an end
// of file before a whole reply or a malformed reply; kTimedOut when no whole
// reply came within `time_limit` of the request; kOutputCapped with the
// first `max_output_bytes` of a longer text; kNotStarted with the errno of a
// failed start. After anything but a whole reply the helper is killed and
// reaped, so the next document gets a fresh one; never leaves a zombie.
// Thread-safe: concurrent calls use different helpers.
ChildOutcome ask_pdf_text_helper(const std::filesystem::path& program, int document_fd,
                                 std::chrono::milliseconds time_limit, std::size_t max_output_bytes);

// Ends every waiting helper (killed and reaped). Helpers in use are not
// touched. Thread-safe.
void stop_waiting_pdf_text_helpers();

// Helpers waiting now, of any program. Thread-safe.
std::size_t waiting_pdf_text_helpers();

}  // namespace ordanex
