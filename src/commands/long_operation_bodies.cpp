#include "commands/long_operation_bodies.hpp"

namespace ordanex {

LongOperationBodies default_long_operation_bodies() {
  LongOperationBodies bodies;
  bodies.analyze = [](AnalysisJob job) { return run_analysis(std::move(job)); };
  return bodies;
}

LongOperationBodies with_default_bodies(LongOperationBodies bodies) {
  LongOperationBodies defaults = default_long_operation_bodies();
  if (!bodies.analyze) bodies.analyze = std::move(defaults.analyze);
  if (!bodies.apply) bodies.apply = std::move(defaults.apply);
  if (!bodies.deorganize) bodies.deorganize = std::move(defaults.deorganize);
  if (!bodies.undo) bodies.undo = std::move(defaults.undo);
  return bodies;
}

}  // namespace ordanex
