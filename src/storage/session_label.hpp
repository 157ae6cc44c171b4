#pragma once
// How a recorded run is named to the user: as History shows it.

#include <string>

#include "storage/session_journal.hpp"

namespace ordanex {

// "move of 12/15/2026, 08:40 PM" or "copy of …": the run's kind and the
// date and time History's list shows for it (month/day/year and a 12-hour
// clock, from the local time the record was made at, as written). A time
// that is not RFC 3339 is given as written. Pure.
std::string session_label(const SessionMeta& session);

}  // namespace ordanex
