#pragma once
// A password held in memory.

#include <string>
#include <string_view>

namespace ordanex {

// Owns a secret text and overwrites its bytes (OPENSSL_cleanse, which the
// compiler cannot drop) when it is destroyed, replaced or moved from. Has no
// text form of its own: nothing can print or log it by accident; callers
// reach the bytes through view() only where they must. Not thread-safe.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text);
  ~SecretText();
  SecretText(const SecretText& other);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(const SecretText& other);
  SecretText& operator=(SecretText&& other) noexcept;

  std::string_view view() const { return text_; }
  bool operator==(const SecretText& other) const { return text_ == other.text_; }

 private:
  void wipe() noexcept;
  std::string text_;
};

}  // namespace ordanex
