/*
 * Builds the shared state and provides accessors that hold each part's lock only as long as
 * needed. A discarded plan or password is moved out, so it is released after the lock is let go.
 */
#include "state/app_state.hpp"

namespace ordanex {

// Every part is allocated fresh, so two AppStates made here share nothing; copies of the result
// share all of them.
AppState make_app_state(AppPaths paths, AppSettings settings) {
  return AppState{
      .paths = std::make_shared<const AppPaths>(std::move(paths)),
      .settings = std::make_shared<Guarded<AppSettings>>(std::move(settings)),
      .last_analysis = std::make_shared<Guarded<std::optional<AnalysisSnapshot>>>(),
      .overrides = std::make_shared<Guarded<PlanOverrides>>(),
      .plan = std::make_shared<Guarded<PlanHandle>>(),
      .watch = std::make_shared<WatchState>(),
      .vault_password = std::make_shared<Guarded<std::optional<SecretText>>>(),
      .launch_folder = std::make_shared<Guarded<std::optional<std::string>>>(),
      .cancel_flag = std::make_shared<std::atomic<bool>>(false),
      .busy_flag = std::make_shared<std::atomic<bool>>(false),
  };
}

// clone_settings makes the copy while the lock handle lives; the handle is released when the
// statement ends.
AppSettings current_settings(const AppState& state) { return clone_settings(*state.settings->lock()); }

PlanHandle current_plan(const AppState& state) { return *state.plan->lock(); }

void replace_plan(const AppState& state, PlanHandle plan) {
  state.plan->lock()->swap(plan);
  // `plan` now holds the old handle and lets it go here, outside the lock.
}

void set_vault_password(const AppState& state, std::optional<SecretText> password) {
  std::optional<SecretText> old;
  {
    auto slot = state.vault_password->lock();
    old = std::move(*slot);
    *slot = std::move(password);
  }
  // `old` wipes itself here, outside the lock.
}

std::optional<SecretText> current_vault_password(const AppState& state) { return *state.vault_password->lock(); }

}  // namespace ordanex
