/*
 * Renders an AppError, a variant of error kinds, in four ways: a user message, a stable code, an
 * optional hint, and a debug text that quotes every field. SourceError carries the underlying
 * cause (an OS error number, a custom I/O text, or a JSON parse error with its position) and can
 * hold a chain of inner causes. error_to_ipc joins code, cause chain, hint and message into one
 * JSON object. AppError equality compares the alternative and the rendered texts, not the fields.
 */
#include "base/app_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <type_traits>

#include "base/json_writer.hpp"

namespace ordanex {
namespace {

// Merges the lambdas into one callable whose overloads std::visit picks by alternative type.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::string display(const std::filesystem::path& path) { return path.string(); }

// Quotes a text the way the debug text shows strings: in double quotes with
// quotes and backslashes escaped.
std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Only double quotes and backslashes get a backslash before them; newlines and other control
    // bytes are copied as they are.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Renders the cause in the same debug style as error_debug_text: the OS code with its system
// message, the custom text, or the JSON text with its line and column.
std::string debug_source(const SourceError& source) {
  switch (source.kind()) {
    case SourceError::Kind::kOs:
      return fmt::format("Os {{ code: {}, message: {} }}", source.os_code(),
                         debug_quote(std::system_category().message(source.os_code())));
    case SourceError::Kind::kCustomIo: return fmt::format("Custom {{ error: {} }}", debug_quote(source.description()));
    case SourceError::Kind::kJson:
      return fmt::format("Error({}, line: {}, column: {})", debug_quote(source.description()), source.line(),
                         source.column());
  }
  // Reached only if kind holds a value outside the enum's three cases.
  return {};
}

}  // namespace

// Each factory sets just the fields of its kind and leaves the rest at their defaults, which
// operator== relies on because it compares every field.
SourceError SourceError::from_errno(int errno_value) {
  SourceError e;
  e.kind_ = Kind::kOs;
  e.os_code_ = errno_value;
  return e;
}

SourceError SourceError::custom_io(std::string description) {
  SourceError e;
  e.kind_ = Kind::kCustomIo;
  e.description_ = std::move(description);
  return e;
}

SourceError SourceError::json(std::string description, std::size_t line, std::size_t column) {
  SourceError e;
  e.kind_ = Kind::kJson;
  e.description_ = std::move(description);
  e.line_ = line;
  e.column_ = column;
  return e;
}

std::string SourceError::text() const {
  switch (kind_) {
    // For an errno value n this gives the system message followed by "(os error n)".
    case Kind::kOs: return fmt::format("{} (os error {})", std::system_category().message(os_code_), os_code_);
    case Kind::kCustomIo: return description_;
    case Kind::kJson:
      if (line_ == 0) return description_;
      return fmt::format("{} at line {} column {}", description_, line_, column_);
  }
  return description_;
}

// Returns a copy whose inner cause is replaced, not appended to. The given cause keeps its own
// inner chain, held through a shared pointer to const so that copies share it.
SourceError SourceError::with_inner(SourceError inner) const {
  SourceError copy = *this;
  copy.inner_ = std::make_shared<const SourceError>(std::move(inner));
  return copy;
}

bool SourceError::operator==(const SourceError& other) const {
  if (kind_ != other.kind_ || os_code_ != other.os_code_ || description_ != other.description_ ||
      line_ != other.line_ || column_ != other.column_)
    return false;
  // If either side has no inner cause, the two are equal only when both lack one; otherwise the
  // chains are compared level by level through recursion.
  if (!inner_ || !other.inner_) return inner_ == other.inner_;
  return *inner_ == *other.inner_;
}

// Two errors are equal when they hold the same alternative and render to identical message and
// debug texts, so each comparison formats both sides twice.
bool AppError::operator==(const AppError& other) const {
  return value_.index() == other.value_.index() && format_app_error(*this) == format_app_error(other) &&
         error_debug_text(*this) == error_debug_text(other);
}

std::string format_app_error(const AppError& error) {
  using namespace errors;
  return std::visit(
      Overloaded{
          [](const PathNotFound& e) { return "Path not found: " + display(e.path); },
          [](const NotADirectory& e) { return "Path is not a directory: " + display(e.path); },
          [](const PermissionDenied& e) { return "Permission denied: " + display(e.path); },
          [](const Io& e) { return fmt::format("File error at {}: {}", display(e.path), e.source.text()); },
          [](const RawIo& e) { return "Filesystem error: " + e.source.text(); },
          [](const Serialization& e) { return "Serialization error: " + e.source.text(); },
          [](const InvalidInput& e) { return "Invalid input: " + e.reason; },
          [](const Cancelled&) { return std::string("Operation cancelled by user"); },
          [](const NoActivePlan&) { return std::string("No active organization plan"); },
          [](const SessionNotFound& e) { return "Session not found: " + e.id; },
          [](const SessionAlreadyReverted& e) { return fmt::format("Session {} has already been reverted", e.id); },
          [](const DestinationInsideSource& e) {
            return "Destination folder is inside a source folder: " + display(e.path);
          },
          [](const AppDir& e) {
            return fmt::format("Could not resolve application directory ({}): {}", e.what, e.reason);
          },
          [](const Internal& e) { return "Internal error: " + e.reason; },
      },
      error.value());
}

// The table is indexed by the variant's alternative index, so its order must follow
// AppError::Variant; the static_assert checks only the count. Io and RawIo share IO_ERROR.
std::string_view error_code(const AppError& error) {
  static constexpr std::string_view kCodes[] = {"PATH_NOT_FOUND",
                                                "NOT_A_DIRECTORY",
                                                "PERMISSION_DENIED",
                                                "IO_ERROR",
                                                "IO_ERROR",
                                                "SERIALIZATION_ERROR",
                                                "INVALID_INPUT",
                                                "CANCELLED",
                                                "NO_ACTIVE_PLAN",
                                                "SESSION_NOT_FOUND",
                                                "SESSION_ALREADY_REVERTED",
                                                "DESTINATION_INSIDE_SOURCE",
                                                "APP_DIR_ERROR",
                                                "INTERNAL_ERROR"};
  static_assert(std::size(kCodes) == std::variant_size_v<AppError::Variant>);
  return kCodes[error.value().index()];
}

std::optional<std::string_view> error_hint(const AppError& error) {
  using namespace errors;
  // Only six kinds carry a hint; every other kind yields none, which error_to_ipc writes as null.
  if (error.is<PathNotFound>()) return "Check that the folder exists and has not been moved or disconnected.";
  if (error.is<NotADirectory>()) return "Select a folder instead of a single file.";
  if (error.is<PermissionDenied>())
    return "Close any programs using the file, or run the app with administrator privileges.";
  if (error.is<NoActivePlan>()) return "Scan and analyze folders first.";
  if (error.is<SessionAlreadyReverted>()) return "This organization has already been reverted.";
  if (error.is<DestinationInsideSource>()) return "Choose a destination folder outside your source folders.";
  return std::nullopt;
}

// Io, RawIo and Serialization are the only kinds with a cause; error_to_ipc writes null details
// when this returns null.
const SourceError* error_source(const AppError& error) {
  if (auto* e = error.get_if<errors::Io>()) return &e->source;
  if (auto* e = error.get_if<errors::RawIo>()) return &e->source;
  if (auto* e = error.get_if<errors::Serialization>()) return &e->source;
  return nullptr;
}

AppError error_from_io(const std::filesystem::path& path, const SourceError& io_error) {
  // Only OS errors are mapped. ENOENT becomes PathNotFound and EACCES or EPERM becomes
  // PermissionDenied, both keeping only the path; any other code or cause kind stays an Io error
  // with its cause.
  if (io_error.kind() == SourceError::Kind::kOs) {
    if (io_error.os_code() == ENOENT) return errors::PathNotFound{path};
    if (io_error.os_code() == EACCES || io_error.os_code() == EPERM) return errors::PermissionDenied{path};
  }
  return errors::Io{path, io_error};
}

AppError error_from_errno(const std::filesystem::path& path, int errno_value) {
  return error_from_io(path, SourceError::from_errno(errno_value));
}

AppError invalid_input(std::string_view reason) { return errors::InvalidInput{std::string(reason)}; }

// Passes a resolved path through; an unresolved one becomes an AppDir error carrying what and the
// resolver's text.
Result<std::filesystem::path> app_dir_or_error(std::string_view what,
                                               const std::expected<std::filesystem::path, std::string>& resolved) {
  if (resolved) return *resolved;
  return fail(errors::AppDir{std::string(what), resolved.error()});
}

std::string error_to_ipc(const AppError& error) {
  std::string details;
  // Walks the cause chain from the outermost cause inward, joining texts with " <- ", so a cause
  // with one inner cause gives "outer text <- inner text".
  for (const SourceError* s = error_source(error); s != nullptr; s = s->inner()) {
    if (!details.empty()) details += " <- ";
    details += s->text();
  }
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("code").string(error_code(error));
  w.key("details");
  // Details is null when the kind has no cause, and a string otherwise, even when every cause text
  // is empty.
  if (error_source(error) != nullptr) {
    w.string(details);
  } else {
    w.null();
  }
  w.key("hint");
  if (auto hint = error_hint(error)) {
    w.string(*hint);
  } else {
    w.null();
  }
  w.key("message").string(format_app_error(error));
  w.end_object();
  return out;
}

std::string error_debug_text(const AppError& error) {
  using namespace errors;
  // Paths are shown through debug_quote, so a quote in a path appears escaped.
  auto path = [](const std::filesystem::path& p) { return debug_quote(display(p)); };
  return std::visit(
      Overloaded{
          [&](const PathNotFound& e) { return fmt::format("PathNotFound {{ path: {} }}", path(e.path)); },
          [&](const NotADirectory& e) { return fmt::format("NotADirectory {{ path: {} }}", path(e.path)); },
          [&](const PermissionDenied& e) { return fmt::format("PermissionDenied {{ path: {} }}", path(e.path)); },
          [&](const Io& e) {
            return fmt::format("Io {{ path: {}, source: {} }}", path(e.path), debug_source(e.source));
          },
          [&](const RawIo& e) { return fmt::format("RawIo({})", debug_source(e.source)); },
          [&](const Serialization& e) { return fmt::format("Serialization({})", debug_source(e.source)); },
          [&](const InvalidInput& e) { return fmt::format("InvalidInput {{ reason: {} }}", debug_quote(e.reason)); },
          [&](const Cancelled&) { return std::string("Cancelled"); },
          [&](const NoActivePlan&) { return std::string("NoActivePlan"); },
          [&](const SessionNotFound& e) { return fmt::format("SessionNotFound {{ id: {} }}", debug_quote(e.id)); },
          [&](const SessionAlreadyReverted& e) {
            return fmt::format("SessionAlreadyReverted {{ id: {} }}", debug_quote(e.id));
          },
          [&](const DestinationInsideSource& e) {
            return fmt::format("DestinationInsideSource {{ path: {} }}", path(e.path));
          },
          [&](const AppDir& e) {
            return fmt::format("AppDir {{ what: {}, reason: {} }}", debug_quote(e.what), debug_quote(e.reason));
          },
          [&](const Internal& e) { return fmt::format("Internal {{ reason: {} }}", debug_quote(e.reason)); },
      },
      error.value());
}

}  // namespace ordanex
