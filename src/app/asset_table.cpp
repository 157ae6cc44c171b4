/*
 * Finds embedded assets by exact key and inflates their Brotli blobs into strings; any stream that
 * does not decode completely is reported as Internal.
 */
#include "app/asset_table.hpp"

#include <brotli/decode.h>

namespace ordanex {

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  // Linear scan in table order; if keys repeat, the first match wins.
  for (const EmbeddedAsset& asset : assets) {
    if (asset.key == key) return &asset;
  }
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return fail(errors::Internal{"cannot create a Brotli decoder"});
  std::string out;
  const std::uint8_t* next_in = asset.blob.data();
  std::size_t available_in = asset.blob.size();
  // Seeded with this value so the loop runs at least once.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // Zero output space with a null buffer makes the decoder keep its output internally; that
    // output is collected below through BrotliDecoderTakeOutput.
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr, nullptr);
    std::size_t size = 0;
    const std::uint8_t* chunk = BrotliDecoderTakeOutput(state, &size);
    out.append(reinterpret_cast<const char*>(chunk), size);
    // TakeOutput may hand over only part of the buffered output, so it is drained until nothing is
    // left before decoding goes on.
    while (BrotliDecoderHasMoreOutput(state)) {
      chunk = BrotliDecoderTakeOutput(state, &size);
      out.append(reinterpret_cast<const char*>(chunk), size);
    }
  }
  BrotliDecoderDestroyInstance(state);
  // Success alone is not enough: input left over after the end of the stream also counts as
  // damage. A truncated stream stops with NEEDS_MORE_INPUT and fails here as well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
    return fail(errors::Internal{"embedded asset " + std::string(asset.key) + " does not decompress"});
  }
  return out;
}

}  // namespace ordanex
