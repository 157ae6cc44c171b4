// Files per second through the built-in classification and through the
// signature sniffer alone, over a generated set of mixed files.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classifier/classify_file.hpp"
#include "classifier/signature_sniffer.hpp"

namespace {

using namespace std::string_literals;

// One sample file. name is a template whose "{}" becomes a number, and content is the bytes
// written for it.
struct Kind {
  const char* name;
  std::string content;
};

// One of each kind the classifier treats differently: a signature that
// confirms, one that contradicts, a container, text that is validated and
// searched, a binary with no signature.
const std::vector<Kind>& kinds() {
  // Built once. The png entry carries the same JPEG bytes as the jpg one, so its extension and
  // signature disagree.
  static const std::vector<Kind> k = {
      {"IMG_{}.jpg", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s + std::string(8000, '\x55')},
      {"shot_{}.png", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s + std::string(8000, '\x55')},
      {"archive_{}.zip", "PK\x03\x04\x14\0\0\0\0\0"s + std::string(4000, '\x11')},
      {"notes_{}.txt", std::string(3000, 'a') + " invoice number 12 " + std::string(3000, 'b')},
      {"main_{}.cpp", "int main() { return 0; }\n"s + std::string(2000, '/')},
      {"blob_{}.bin", std::string(10000, '\x01')},
  };
  return k;
}

struct Corpus {
  std::filesystem::path root;
  std::vector<ordanex::ScannedFile> files;
  // The tree is removed when the static Corpus is destroyed at program exit.
  ~Corpus() { std::filesystem::remove_all(root); }
};

Corpus& corpus() {
  // Built on first use, before the timed loop starts. 300 copies of each of the six kinds gives
  // 1800 files.
  static Corpus c = [] {
    Corpus made;
    // mkdtemp replaces the trailing XXXXXX in place, which is why pattern is a mutable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "ordanex-classify-XXXXXX").string();
    made.root = ::mkdtemp(pattern.data());
    for (int i = 0; i < 300; ++i) {
      for (const Kind& kind : kinds()) {
        std::string name = kind.name;
        name.replace(name.find("{}"), 2, std::to_string(i));
        ordanex::ScannedFile file;
        file.path = made.root / name;
        file.name = name;
        // Extension without the dot.
        file.extension = name.substr(name.rfind('.') + 1);
        file.size = kind.content.size();
        // The temporary stream closes at the end of the statement, so each file is complete before
        // classification.
        std::ofstream(file.path, std::ios::binary) << kind.content;
        made.files.push_back(std::move(file));
      }
    }
    return made;
  }();
  return c;
}

void BM_ClassifyFiles(benchmark::State& state) {
  const auto& files = corpus().files;
  const ordanex::ClassifyOptions options{
      .content_sample_bytes = 16384, .read_content = true, .use_subcategories = true};
  for (auto _ : state) {
    for (const auto& file : files) benchmark::DoNotOptimize(ordanex::classify_file(file, options));
  }
  // Items are files, so the reported rate is files per second: iterations times 1800.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files.size()));
}
BENCHMARK(BM_ClassifyFiles)->Unit(benchmark::kMillisecond);

void BM_SniffHeads(benchmark::State& state) {
  for (auto _ : state) {
    // Sniffs the in-memory contents only, with no file reads, six items per iteration.
    for (const Kind& kind : kinds()) benchmark::DoNotOptimize(ordanex::sniff_signature(kind.content));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kinds().size()));
}
BENCHMARK(BM_SniffHeads);

}  // namespace

BENCHMARK_MAIN();
