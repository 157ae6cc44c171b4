#pragma once
// One window's change laid over the record another window saved since.

#include "settings/app_settings.hpp"

namespace ordanex {

// Copies onto `onto` every field in which `edited` differs from `base`, the
// record it was edited from; the other fields of `onto` stay. So a save
// built on an older record keeps what was saved meanwhile and changes only
// what its user changed. Pure.
void lay_changes_over(const AppSettings& base, const AppSettings& edited, AppSettings& onto);

}  // namespace ordanex
