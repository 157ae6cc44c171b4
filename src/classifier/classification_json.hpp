#pragma once
// The JSON form of a classification, as the scan cache stores it:
// "categoryId", "subcategory", "confidence", "reasons", "detectedMime",
// "extensionMismatch", "isSensitive", in that order.

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "classifier/classification.hpp"

namespace ordanex {

// Writes the record as one object at a value position of `writer`, every
// key present (absent optional texts as null, an empty list as []), the
// confidence as the shortest text that reads back as the same float. The
// category id is written as it is held. Never fails.
void write_classification(JsonWriter& writer, const Classification& classification);

// Reads one record at the reader's position: an object (keys matched
// exactly, unknown keys skipped, a key twice refused; "categoryId",
// "confidence", "reasons" and "isSensitive" required, the three optional
// texts null when missing) or an array of exactly the seven values in
// order. The category id is taken as stored, not checked against the
// categories. Fails with the reader's error text and position; the reader
// must then not be used further.
JsonResult<Classification> read_classification(JsonReader& reader);

}  // namespace ordanex
