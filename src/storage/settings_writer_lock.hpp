#pragma once
// The one lock every writer of the settings holds.

#include <mutex>

namespace ordanex {

// Held by every writer of the settings in force (saving from the page,
// resetting, applying a preset, setting the vault password) from the copy
// of the previous settings, through the write of settings.json and the swap
// into the shared state. Two writers therefore never interleave, and
// settings.json always holds the record the state holds. The process has
// one state, so one lock serves. Take it before any lock of the state and
// never while holding one. Thread-safe.
[[nodiscard]] std::unique_lock<std::mutex> lock_settings_writer();

}  // namespace ordanex
