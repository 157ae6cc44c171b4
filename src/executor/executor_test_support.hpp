#pragma once
// Plans, settings and clocks the executor tests share (tests only).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "planner/plan_records.hpp"
#include "settings/app_settings.hpp"
#include "state/secret_text.hpp"
#include "vault/vault_file.hpp"

namespace ordanex::executor_testing {

// A clock that moves on by `step` at every reading, so every progress
// report passes the 60 ms throttle.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(TimePoint start, std::chrono::milliseconds step) : next_(start), step_(step) {}
  TimePoint now() const override {
    TimePoint t = next_;
    next_ += step_;
    return t;
  }

 private:
  mutable TimePoint next_;
  std::chrono::milliseconds step_;
};

inline PlanItem plan_item(const std::filesystem::path& source, const std::filesystem::path& destination,
                          std::uint64_t size, bool sensitive = false) {
  PlanItem item;
  item.source_path = source.string();
  item.file_name = source.filename().string();
  item.destination_path = destination.string();
  item.size = size;
  item.included = true;
  item.is_sensitive = sensitive;
  return item;
}

inline OrganizationPlan plan_of(std::vector<PlanItem> items, std::vector<std::string> roots = {}) {
  OrganizationPlan plan;
  plan.id = "plan-1";
  plan.roots = std::move(roots);
  plan.output_root = "out";
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].index = i;
    items[i].id = "item-" + std::to_string(i);
  }
  plan.items = std::move(items);
  return plan;
}

// Settings with verification and clean-up off, so each test turns on what it checks.
inline AppSettings plain_settings(FileOperation operation, ConflictPolicy policy = ConflictPolicy::kRename) {
  AppSettings settings = default_settings();
  settings.operation = operation;
  settings.conflict_policy = policy;
  settings.verify_after_execute = false;
  settings.cleanup_empty_dirs = false;
  settings.sensitive_enabled = true;
  settings.encrypt_sensitive_files = true;
  return settings;
}

inline const SecretText& test_password() {
  static const SecretText password("correct horse");
  return password;
}

// Whether vault files can be made in this build (the vault may still be a
// placeholder while it is written).
inline bool vault_available(const std::filesystem::path& scratch) {
  std::filesystem::create_directories(scratch);
  const auto plain = scratch / "probe.txt";
  const auto sealed = scratch / "probe.txt.vault";
  std::filesystem::remove(sealed);
  {
    std::FILE* f = std::fopen(plain.c_str(), "wb");
    std::fputs("probe", f);
    std::fclose(f);
  }
  const bool ok = encrypt_file_to_vault(plain, sealed, test_password()).has_value();
  std::filesystem::remove(sealed);
  std::filesystem::remove(plain);
  return ok;
}

}  // namespace ordanex::executor_testing
