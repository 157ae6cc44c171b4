#pragma once
// Recognises one UTF-8 sequence at a time, for code that checks or repairs
// UTF-8 while it copies bytes (the JSON reader and writer).

#include <cstddef>
#include <string_view>

namespace ordanex {

struct Utf8Step {
  // Bytes taken: the whole sequence when valid; otherwise the maximal
  // ill-formed subpart (at least 1), which a repairing copy replaces with
  // one U+FFFD, as the Unicode standard recommends.
  std::size_t length;
  bool valid;
};

// Looks at the sequence that starts at text[0]; `text` must not be empty.
// Overlong forms, surrogates (ED A0..BF) and code points above U+10FFFF are
// ill-formed. Thread-safe, allocates nothing.
Utf8Step utf8_step(std::string_view text);

}  // namespace ordanex
