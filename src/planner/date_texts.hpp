#pragma once
// The date texts of a plan: folder names, rename tokens and the
// modification label. Written by hand rather than through a pattern
// because a rebuild formats several per file.

#include <string>

#include "base/time.hpp"

namespace ordanex {

// "%Y": at least four digits, zero-padded ("0999", "2024", "12024").
std::string year_text(const DateTimeFields& f);
// "%Y-%m" ("2024-03").
std::string year_month_text(const DateTimeFields& f);
// "%Y-%m-%d" ("2024-03-05").
std::string day_text(const DateTimeFields& f);
// "%d/%m/%Y %H:%M" ("05/03/2024 14:07").
std::string modified_text(const DateTimeFields& f);

// The same texts appended to `out`, with no allocation beyond its growth.
// Both hold only ASCII digits, "-" and a sign, which sanitize_name keeps.
void append_year_text(std::string& out, const DateTimeFields& f);
void append_year_month_text(std::string& out, const DateTimeFields& f);

}  // namespace ordanex
