#pragma once
// The one error type of the core, and the inner errors it may carry.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ordanex {

// The cause behind an AppError: an I/O failure (one the system reported,
// carrying its errno, or one the file functions raise themselves) or a JSON
// reader/writer failure (with its position when known). May in turn carry
// an inner error of its own. Immutable once built; safe to share between
// threads.
class SourceError {
 public:
  enum class Kind { kOs, kCustomIo, kJson };

  // An error the operating system reported as `errno_value`.
  static SourceError from_errno(int errno_value);
  // An I/O failure described by the core itself ("stream did not contain valid UTF-8").
  static SourceError custom_io(std::string description);
  // A JSON reader or writer failure; line and column are 1-based, 0 when unknown.
  static SourceError json(std::string description, std::size_t line = 0, std::size_t column = 0);

  Kind kind() const { return kind_; }
  // The errno for kOs, 0 otherwise.
  int os_code() const { return os_code_; }
  const std::string& description() const { return description_; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }
  // "No such file or directory (os error 2)", "expected value at line 1 column 1", ...
  std::string text() const;

  const SourceError* inner() const { return inner_.get(); }
  SourceError with_inner(SourceError inner) const;

  bool operator==(const SourceError& other) const;

 private:
  Kind kind_ = Kind::kCustomIo;
  int os_code_ = 0;
  std::string description_;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
  std::shared_ptr<const SourceError> inner_;
};

namespace errors {
struct PathNotFound {
  std::filesystem::path path;
};
struct NotADirectory {
  std::filesystem::path path;
};
struct PermissionDenied {
  std::filesystem::path path;
};
struct Io {
  std::filesystem::path path;
  SourceError source;
};
struct RawIo {
  SourceError source;
};
struct Serialization {
  SourceError source;
};
struct InvalidInput {
  std::string reason;
};
struct Cancelled {};
struct NoActivePlan {};
struct SessionNotFound {
  std::string id;
};
struct SessionAlreadyReverted {
  std::string id;
};
struct DestinationInsideSource {
  std::filesystem::path path;
};
struct AppDir {
  std::string what;
  std::string reason;
};
struct Internal {
  std::string reason;
};
}  // namespace errors

// The error every fallible operation of the core returns. The alternatives
// keep the variant order the codes and the front end rely on.
class AppError {
 public:
  using Variant = std::variant<errors::PathNotFound, errors::NotADirectory, errors::PermissionDenied, errors::Io,
                               errors::RawIo, errors::Serialization, errors::InvalidInput, errors::Cancelled,
                               errors::NoActivePlan, errors::SessionNotFound, errors::SessionAlreadyReverted,
                               errors::DestinationInsideSource, errors::AppDir, errors::Internal>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> AppError(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT: implicit by design

  const Variant& value() const { return value_; }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  bool operator==(const AppError& other) const;

 private:
  Variant value_;
};

template <typename T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

inline std::unexpected<AppError> fail(AppError error) { return std::unexpected<AppError>(std::move(error)); }

// The English message built from the variant's fields ("Path not found: /a").
std::string format_app_error(const AppError& error);
// "PATH_NOT_FOUND", "IO_ERROR", ... (Io and RawIo share "IO_ERROR").
std::string_view error_code(const AppError& error);
// The fixed hint of the six variants that have one.
std::optional<std::string_view> error_hint(const AppError& error);
// The inner error of Io, RawIo and Serialization; null for every other variant.
const SourceError* error_source(const AppError& error);
// ENOENT -> PathNotFound, EACCES/EPERM -> PermissionDenied (both drop the
// system error), anything else -> Io carrying it.
AppError error_from_io(const std::filesystem::path& path, const SourceError& io_error);
AppError error_from_errno(const std::filesystem::path& path, int errno_value);
AppError invalid_input(std::string_view reason);
// Passes a resolved folder through; a failed resolution becomes AppDir{what, reason}.
Result<std::filesystem::path> app_dir_or_error(std::string_view what,
                                               const std::expected<std::filesystem::path, std::string>& resolved);
// The error object of a failed command, compact JSON with its keys in
// ascending order: {"code":..,"details":..,"hint":..,"message":..}.
std::string error_to_ipc(const AppError& error);
// "Io { path: \"/a\", source: Os { code: 28, ... } }": only for start-up failures.
std::string error_debug_text(const AppError& error);

}  // namespace ordanex
