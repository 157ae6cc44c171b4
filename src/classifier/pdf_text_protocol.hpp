#pragma once
// How the classifier talks to the PDF text helper (ordanex-pdf-text).
//
// One document per run:
//
//   ordanex-pdf-text <max-input-bytes> <pages>
//
// The document comes on standard input; the helper reads at most
// max-input-bytes + 1 of it, parses it, and writes the text of its first
// <pages> pages, one after the other, as UTF-8 on standard output. Its exit
// status says how that went. A crash, a hang or any other status counts as
// a fault of the parser.
//
// Many documents per run:
//
//   ordanex-pdf-text --serve <max-input-bytes> <pages>
//
// Standard input and standard output are the same Unix stream socket. Each
// request is one byte ('\n') carrying one open file descriptor (SCM_RIGHTS):
// the document, read from its first byte with positional reads, at most
// max-input-bytes + 1 of them, and closed. The reply is the line
// "<status> <length>\n" (decimal, a status below) followed by <length> bytes
// of text. A request without a descriptor is answered with kExitNoText. End
// of file on the socket ends the helper with kExitText. A crash, a hang, a
// malformed reply or an end of file before a whole reply counts as a fault
// of the parser for the document asked about.
//
// Shared by both sides; constants only.

namespace ordanex::pdf_text_protocol {

inline constexpr int kExitText = 0;      // standard output holds the text
inline constexpr int kExitNoText = 2;    // unreadable, rejected, no pages, or a page without text extraction
inline constexpr int kExitTooLarge = 3;  // more than max-input-bytes on standard input
inline constexpr int kExitBadArguments = 64;

inline constexpr char kServeFlag[] = "--serve";
inline constexpr char kRequestByte = '\n';

}  // namespace ordanex::pdf_text_protocol
