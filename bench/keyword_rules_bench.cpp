// Matching a document's first 6000 characters against the content rules,
// the largest text the classifier searches per file.

#include <benchmark/benchmark.h>

#include <string>

#include "classifier/keyword_match.hpp"

namespace {

// Text with no hit, so every rule is searched in full: the worst case.
std::string sample_text() {
  const std::string paragraph =
      "the quarterly meeting covered staffing, the office move and the new coffee machine; "
      "η συναντηση καλυψε το προσωπικο και τη μετακομιση του γραφειου. ";
  std::string text;
  while (text.size() < 6000 * 3 / 2) text += paragraph;
  std::size_t pos = 0, chars = 0;  // cut at 6000 characters, not bytes
  while (pos < text.size() && chars < 6000) {
    pos += 1;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    ++chars;
  }
  text.resize(pos);
  return text;
}

void BM_ContentRulesNoHit(benchmark::State& state) {
  const std::string text = ordanex::normalize_for_matching(sample_text());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ordanex::best_keyword_rule(ordanex::content_keyword_rules(), text, "pdf"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ContentRulesNoHit);

void BM_NormalizeAndMatch(benchmark::State& state) {
  const std::string raw = sample_text();
  for (auto _ : state) {
    const std::string text = ordanex::normalize_for_matching(raw);
    benchmark::DoNotOptimize(ordanex::best_keyword_rule(ordanex::content_keyword_rules(), text, "pdf"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_NormalizeAndMatch);

}  // namespace

BENCHMARK_MAIN();
