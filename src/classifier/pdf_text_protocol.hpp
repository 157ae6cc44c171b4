#pragma once
// How the classifier talks to the PDF text helper (ordanex-pdf-text).
//
//   ordanex-pdf-text <max-input-bytes> <pages>
//
// The document comes on standard input; the helper reads at most
// max-input-bytes + 1 of it, parses it, and writes the text of its first
// <pages> pages, one after the other, as UTF-8 on standard output. Its exit
// status says how that went. A crash, a hang or any other status counts as
// a fault of the parser. Shared by both sides; constants only.

namespace ordanex::pdf_text_protocol {

inline constexpr int kExitText = 0;      // standard output holds the text
inline constexpr int kExitNoText = 2;    // unreadable, rejected, no pages, or a page without text extraction
inline constexpr int kExitTooLarge = 3;  // more than max-input-bytes on standard input
inline constexpr int kExitBadArguments = 64;

}  // namespace ordanex::pdf_text_protocol
