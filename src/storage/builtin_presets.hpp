#pragma once
// The three presets every user starts with.

#include <vector>

#include "base/time.hpp"
#include "storage/settings_preset.hpp"

namespace ordanex {

// In this order, each with a new id and `createdAt` read from `clock` as it
// is built; the settings are the defaults with a few values set:
//  - "Downloads cleanup": folder "Organized", year/month grouping,
//    duplicate detection;
//  - "Photo library": folder "Photos", year/month grouping, copy mode,
//    dates from EXIF;
//  - "Work documents": folder "Work", subcategories, content reading,
//    conflicts renamed.
// Thread-safe.
std::vector<SettingsPreset> builtin_presets(const Clock& clock = system_clock());

}  // namespace ordanex
