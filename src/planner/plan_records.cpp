#include "planner/plan_records.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace ordanex {
namespace {

// Below this many items a copy on one thread is as quick as handing out work.
constexpr std::size_t kParallelCopyItems = 4096;
constexpr std::size_t kChunk = 1024;

}  // namespace

OrganizationPlan clone_plan(const OrganizationPlan& plan) {
  if (plan.items.size() < kParallelCopyItems) return plan;
  OrganizationPlan copy;
  copy.id = plan.id;
  copy.created_at = plan.created_at;
  copy.roots = plan.roots;
  copy.output_root = plan.output_root;
  copy.operation = plan.operation;
  copy.summary = plan.summary;
  copy.items.resize(plan.items.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, plan.items.size(), kChunk),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i < range.end(); ++i) copy.items[i] = plan.items[i];
                    });
  return copy;
}

}  // namespace ordanex
