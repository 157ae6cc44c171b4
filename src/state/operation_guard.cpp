/*
 * Claims the busy flag and requests cancellation on the flags shared through AppState; the
 * returned guard holds the busy flag and clears it when destroyed.
 */
#include "state/operation_guard.hpp"

#include "base/log.hpp"

namespace ordanex {

Result<OperationGuard> try_begin_operation(const AppState& state) {
  bool idle = false;
  if (!state.busy_flag->compare_exchange_strong(idle, true)) return fail(invalid_input(kBusyReason));
  state.cancel_flag->store(false);
  return OperationGuard(state.busy_flag);
}

void cancel_operation(const AppState& state) {
  if (!state.busy_flag->load()) return;
  log::warn("quorvane_lib::state", "cancellation requested for current task");
  state.cancel_flag->store(true);
}

}  // namespace ordanex
