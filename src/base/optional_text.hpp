#pragma once
// A text that may be absent, in the space of one pointer.
//
// Records held by the hundred thousand (plan items, classifications) carry
// several texts that are empty for most files; std::optional<std::string>
// spends 40 bytes on each even when absent. OptionalText spends 8 and
// allocates only when a text is set. It reads like the optional it
// replaces: has_value, explicit bool, *, ->, value_or, reset, assignment
// from a text or std::nullopt, and comparison with another OptionalText,
// std::nullopt or a text. Copies are deep: a copy never shares its text.

#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ordanex {

class OptionalText {
 public:
  OptionalText() noexcept = default;
  OptionalText(std::nullopt_t) noexcept {}
  OptionalText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
  OptionalText(const char* text) : text_(std::make_unique<std::string>(text)) {}
  OptionalText(std::string_view text) : text_(std::make_unique<std::string>(text)) {}
  OptionalText(const std::optional<std::string>& text) {
    if (text) text_ = std::make_unique<std::string>(*text);
  }
  OptionalText(std::optional<std::string>&& text) {
    if (text) text_ = std::make_unique<std::string>(std::move(*text));
  }

  OptionalText(const OptionalText& other)
      : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  OptionalText(OptionalText&&) noexcept = default;
  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  OptionalText& operator=(OptionalText&&) noexcept = default;
  OptionalText& operator=(std::nullopt_t) noexcept {
    text_.reset();
    return *this;
  }
  OptionalText& operator=(std::string text) {
    if (text_) {
      *text_ = std::move(text);
    } else {
      text_ = std::make_unique<std::string>(std::move(text));
    }
    return *this;
  }
  OptionalText& operator=(const char* text) { return *this = std::string(text); }
  OptionalText& operator=(std::string_view text) { return *this = std::string(text); }

  bool has_value() const noexcept { return text_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  // Like std::optional: reading an absent text is undefined.
  const std::string& operator*() const noexcept { return *text_; }
  std::string& operator*() noexcept { return *text_; }
  const std::string* operator->() const noexcept { return text_.get(); }
  std::string* operator->() noexcept { return text_.get(); }

  // Throws std::bad_optional_access when absent, as std::optional does.
  const std::string& value() const {
    if (!text_) throw std::bad_optional_access();
    return *text_;
  }

  std::string value_or(std::string_view fallback) const { return text_ ? *text_ : std::string(fallback); }

  std::string& emplace(std::string text = {}) {
    *this = std::move(text);
    return *text_;
  }
  void reset() noexcept { text_.reset(); }

  std::optional<std::string> to_optional() const { return text_ ? std::optional<std::string>(*text_) : std::nullopt; }

  friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
    if (!a.text_ || !b.text_) return !a.text_ && !b.text_;
    return *a.text_ == *b.text_;
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a.text_; }
  friend bool operator==(const OptionalText& a, std::string_view text) noexcept { return a.text_ && *a.text_ == text; }
  friend bool operator==(const OptionalText& a, const std::string& text) noexcept {
    return a.text_ && *a.text_ == text;
  }
  friend bool operator==(const OptionalText& a, const char* text) noexcept { return a.text_ && *a.text_ == text; }
  friend bool operator==(const OptionalText& a, const std::optional<std::string>& b) noexcept {
    if (!a.text_ || !b) return !a.text_ && !b;
    return *a.text_ == *b;
  }

 private:
  std::unique_ptr<std::string> text_;
};

static_assert(sizeof(OptionalText) == sizeof(void*));

}  // namespace ordanex
