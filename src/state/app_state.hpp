#pragma once
// The shared state of the running application.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "planner/plan_records.hpp"
#include "settings/app_settings.hpp"
#include "state/app_paths.hpp"
#include "state/guarded.hpp"
#include "state/secret_text.hpp"
#include "state/watch_state.hpp"

namespace ordanex {

// Ten parts, each a separately shared handle with its own guard: copying an
// AppState copies the handles, never the data, so a worker that holds a
// copy keeps the parts alive after the command that started it returned.
// Every command receives it; every part is safe to reach from any thread
// through its guard.
//
// Lock order: `last_analysis` before `settings`, `overrides` and `plan`;
// nothing takes `last_analysis` while holding one of those three, and those
// three are taken one at a time.
struct AppState {
  std::shared_ptr<const AppPaths> paths;  // never changes
  std::shared_ptr<Guarded<AppSettings>> settings;
  std::shared_ptr<Guarded<std::optional<AnalysisSnapshot>>> last_analysis;
  std::shared_ptr<Guarded<PlanOverrides>> overrides;
  std::shared_ptr<Guarded<PlanHandle>> plan;  // empty: no plan
  std::shared_ptr<WatchState> watch;
  std::shared_ptr<Guarded<std::optional<SecretText>>> vault_password;  // never logged
  std::shared_ptr<Guarded<std::optional<std::string>>> launch_folder;
  std::shared_ptr<std::atomic<bool>> cancel_flag;  // set by cancel_operation, cleared by try_begin_operation
  std::shared_ptr<std::atomic<bool>> busy_flag;    // true while an OperationGuard lives
};

// The state at start-up: the resolved folders and the loaded settings; no
// analysis, empty overrides, no plan, no watcher or watched folder, no vault
// password, no launch folder, both flags false.
AppState make_app_state(AppPaths paths, AppSettings settings);

// A copy of the settings, taken under the lock and released at once.
AppSettings current_settings(const AppState& state);

// The plan held now, or none. Only the handle is copied under the lock;
// the caller reads the plan without holding it.
PlanHandle current_plan(const AppState& state);

// Makes `plan` (none clears it) the plan held. A plan no one else holds is
// freed after the lock is let go, so readers never wait for that.
void replace_plan(const AppState& state, PlanHandle plan);

// Replaces the stored vault password (none clears it); the old one is wiped
// from memory. Never logs it.
void set_vault_password(const AppState& state, std::optional<SecretText> password);

// A copy of the stored vault password, or none; the copy wipes itself when
// the caller drops it.
std::optional<SecretText> current_vault_password(const AppState& state);

}  // namespace ordanex
