/*
 * Applies one window's edits over a newer saved record field by field, using the shared field list
 * so every settings field is covered.
 */
#include "settings/settings_merge.hpp"

#include "settings/settings_fields.hpp"

namespace ordanex {

void lay_changes_over(const AppSettings& base, const AppSettings& edited, AppSettings& onto) {
#define ORDANEX_LAY_CHANGE(member, json_key, absent) \
  if (edited.member != base.member) onto.member = edited.member;
  ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_LAY_CHANGE)
#undef ORDANEX_LAY_CHANGE
}

}  // namespace ordanex
