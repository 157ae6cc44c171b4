#pragma once
// The built-in verdict for one file: from its extension, its signature, a
// text sample, the words in its name and, for documents, in its text.

#include "classifier/classification.hpp"
#include "classifier/classify_options.hpp"
#include "classifier/lazy_content_text.hpp"
#include "fs/file_system.hpp"
#include "scanner/scanned_file.hpp"

namespace ordanex {

// Classifies `file` (its path, name, extension and size are used) with
// built-in knowledge only. Never fails: an unreadable file is classified
// from its name (one DEBUG event "failed to read file signature"), a file
// of unknown kind ends in "other". The confidence lies in [0.1, 0.99];
// `is_sensitive` is always false. Reads 8 KiB for the signature, and for
// MP4-like and ZIP files a few bounded reads further in (sniff_file_signature),
// opening only regular files and never waiting on a FIFO or device. A
// detected extension equal or equivalent to the file's own is never a
// mismatch: a transport stream named .ts is a video, not misnamed
// TypeScript. Reads a text sample only as `options` allow. Keeps no state: thread-safe, meant
// to run on many workers at once. `fs` is the seam tests inject faults in.
Classification classify_file(const ScannedFile& file, const ClassifyOptions& options,
                             FileSystem& fs = real_file_system());

// The same, taking the file's head and content text from `content` (which
// must describe `file` with `options.content_sample_bytes`): the file is
// opened once for the signature, the text checks and the content rules, and
// a caller that needs the text afterwards reads nothing again.
Classification classify_file(const ScannedFile& file, const ClassifyOptions& options, LazyContentText& content,
                             FileSystem& fs = real_file_system());

}  // namespace ordanex
