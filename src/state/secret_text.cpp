#include "state/secret_text.hpp"

#include <openssl/crypto.h>

namespace ordanex {

SecretText::SecretText(std::string_view text) : text_(text) {}
SecretText::~SecretText() { wipe(); }
SecretText::SecretText(const SecretText& other) : text_(other.text_) {}
// A short text lives inside the string object itself, and moving it copies
// the bytes and leaves them behind; wiping the source covers both cases.
SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    wipe();
    text_.assign(other.text_);  // the buffer was wiped, so a reallocation leaves nothing behind
  }
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    text_.swap(other.text_);
    other.wipe();
  }
  return *this;
}

void SecretText::wipe() noexcept {
  if (text_.capacity() > 0) OPENSSL_cleanse(text_.data(), text_.capacity());
  text_.clear();
}

}  // namespace ordanex
