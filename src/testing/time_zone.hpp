#pragma once
// The process's time zone set for one test, and the old one put back.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace ordanex::testing {

class ZoneGuard {
 public:
  ZoneGuard() {
    if (const char* old = std::getenv("TZ")) saved_ = old;
  }
  // A POSIX zone text ("CET-1CEST,M3.5.0,M10.5.0/3") needs no zone database.
  explicit ZoneGuard(const char* zone) : ZoneGuard() { use(zone); }
  ~ZoneGuard() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;
  void use(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Central European time with its summer time.
inline constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

}  // namespace ordanex::testing
