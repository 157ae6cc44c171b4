// Throughput of the parallel classification over a generated mixed set of
// files (text, tables, markup, photos, songs, archives, PDFs), on 1 thread,
// 2 threads and all threads, with a warm page cache and no scan cache; then
// the cost of the files other than PDFs, of empty files (a third named
// .pdf), and of one PDF classified with its content read.
//
//   classify_files_bench [files=2000] [runs=3]

#include <fmt/format.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "batch_classifier/classify_files.hpp"
#include "classifier/pdf_text.hpp"

namespace {

using namespace ordanex;
namespace fs = std::filesystem;

// A one-page PDF whose page draws `text`, with a correct cross-reference table.
std::string make_pdf(const std::string& text) {
  // Objects are numbered from 1 in vector order, matching their "n 0 R" references. Each offset is
  // taken just before its object is appended.
  const std::string stream = "BT /F1 12 Tf 72 712 Td (" + text + ") Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = pdf.size();
  // The table count and the trailer Size are the object count plus one, six here, to include the
  // free entry 0.
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // {:010} pads each offset to ten digits, giving fixed 20-byte table lines.
  for (std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return pdf;
}

// Writes content, creating parent folders, and returns the ScannedFile a scan would give. The
// extension loses its dot, and every path passed here has one, since substr(1) of an empty
// extension throws std::out_of_range.
ScannedFile write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  ScannedFile file;
  file.path = path;
  file.name = path.filename().string();
  file.extension = path.extension().string().substr(1);
  file.size = content.size();
  // The file's own write time, converted from the file clock to the system clock.
  file.modified = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  return file;
}

// Deterministic: the same seed gives the same tree.
std::vector<ScannedFile> make_corpus(const fs::path& root, int count) {
  // Fixed seed. sentence draws from the same engine, so any change in call order alters every
  // later file.
  std::mt19937 random(42);
  // The Greek word puts multi-byte UTF-8 into the text files.
  const std::string words[] = {"invoice", "meeting", "total", "contract", "salary", "report", "τιμολόγιο", "notes"};
  auto sentence = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += words[random() % std::size(words)] + " ";
    return s;
  };
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(4000, '\x11');
  const std::string mp3 = std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + std::string(3000, '\x22');
  const std::string zip = std::string("PK\x03\x04", 4) + std::string(2000, '\x33');
  std::vector<ScannedFile> files;
  for (int i = 0; i < count; ++i) {
    // 40 folders by i mod 40. Because 40 is a multiple of 10, each folder holds a single kind. For
    // example, folder3 gets i = 3, 43, 83 and so on, all .csv tables, so the "/folder3/" path rule
    // matches tables only.
    const fs::path dir = root / fmt::format("folder{}", i % 40);
    // Shares by i mod 10: 30% text of 200 to 2199 words, 20% jpg, and 10% each of csv, md, mp3,
    // zip and pdf.
    switch (i % 10) {
      case 0:
      case 1:
      case 2: files.push_back(write_file(dir / fmt::format("doc{}.txt", i), sentence(200 + random() % 2000))); break;
      case 3: files.push_back(write_file(dir / fmt::format("table{}.csv", i), sentence(300))); break;
      case 4: files.push_back(write_file(dir / fmt::format("readme{}.md", i), sentence(100))); break;
      case 5:
      case 6: files.push_back(write_file(dir / fmt::format("IMG_{}.jpg", i), jpeg)); break;
      case 7: files.push_back(write_file(dir / fmt::format("track{}.mp3", i), mp3)); break;
      case 8: files.push_back(write_file(dir / fmt::format("backup{}.zip", i), zip)); break;
      default: files.push_back(write_file(dir / fmt::format("scan{}.pdf", i), make_pdf(sentence(30)))); break;
    }
  }
  return files;
}

// All inputs of one classification run. The default ScanCache is empty, so nothing is served from
// a cache.
struct Inputs {
  std::vector<ScannedFile> files;
  AppSettings settings;
  ClassifyOptions options;
  ScanCache cache;
  // One content rule and one path rule, so the run also pays for reading content to match rules.
  std::vector<CustomRule> user_rules = {CustomRule{.id = "1",
                                                   .name = "pay",
                                                   .match_kind = MatchKind::kContentContains,
                                                   .pattern = "salary",
                                                   .category_id = "documents",
                                                   .subcategory = "Pay"},
                                        CustomRule{.id = "2",
                                                   .name = "f3",
                                                   .match_kind = MatchKind::kPathContains,
                                                   .pattern = "/folder3/",
                                                   .category_id = "archives"}};
  std::vector<LearnedRule> learned_rules = {{"csv", "folder5", "data", 3}};
};

double median_ms(Inputs& in, std::size_t threads, int runs) {
  // Caps TBB parallelism at threads until limit is destroyed on return, which covers every run.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    // A fresh cancel flag, sink and progress counter for each run, so no state carries across
    // runs.
    std::atomic<bool> cancel = false;
    RecordingEventSink sink;
    ProgressTick tick = 0;
    const auto start = std::chrono::steady_clock::now();
    auto outcome = classify_files(ClassifyJob{.files = in.files,
                                              .settings = in.settings,
                                              .options = in.options,
                                              .cache = in.cache,
                                              .user_rules = in.user_rules,
                                              .learned_rules = in.learned_rules,
                                              .cancel_flag = cancel,
                                              .progress_sink = sink,
                                              .progress_tick = tick});
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // A failed run is reported, but its time still counts toward the median.
    if (outcome.error) std::fprintf(stderr, "classification failed\n");
  }
  std::ranges::sort(times);
  // The middle of the sorted times: the second of three runs, or the upper of the two middle
  // values for an even count.
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::stoi(argv[1]) : 2000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
#ifdef ORDANEX_PDF_TEXT_HELPER
  // The helper program is set only when the build defines its path.
  set_pdf_text_helper_program(ORDANEX_PDF_TEXT_HELPER);
#endif
  // The process id in the name keeps concurrent runs apart.
  const fs::path root = fs::temp_directory_path() / fmt::format("ordanex-classify-bench-{}", ::getpid());
  Inputs in;
  in.files = make_corpus(root, count);
  // The result is discarded. One full-concurrency run leaves the files in the page cache.
  median_ms(in, tbb::info::default_concurrency(), 1);  // warms the page cache

  const std::size_t all = static_cast<std::size_t>(tbb::info::default_concurrency());
  std::vector<std::size_t> thread_counts = {1, 2};
  // 1 runs first, so one is set before any speedup is computed. Throughput is count over seconds:
  // 2000 files in 400 ms gives 5000 files/s.
  if (all > 2) thread_counts.push_back(all);
  double one = 0;
  for (std::size_t threads : thread_counts) {
    const double ms = median_ms(in, threads, runs);
    if (threads == 1) one = ms;
    std::printf("classify_files threads=%zu files=%d median=%.1f ms throughput=%.0f files/s speedup=%.2fx\n", threads,
                count, ms, count / (ms / 1000.0), one / ms);
  }

  // Without a content rule the rules need no content of their own.
  Inputs plain = in;
  std::erase_if(plain.user_rules, [](const CustomRule& r) { return r.match_kind == MatchKind::kContentContains; });
  // Same files and thread count as the full run, with only the path rule and the learned rule
  // left.
  const double plain_ms = median_ms(plain, all, runs);
  std::printf("classify_files threads=%zu files=%d without content rules median=%.1f ms throughput=%.0f files/s\n", all,
              count, plain_ms, count / (plain_ms / 1000.0));

  // Everything but the PDFs: the cost of opening and reading ordinary files.
  Inputs others = in;
  std::erase_if(others.files, [](const ScannedFile& f) { return f.extension == "pdf"; });
  // For 2000 files, the 200 PDFs are removed, leaving 1800. They are timed on one thread so the
  // per-file cost is not spread across cores.
  const double others_ms = median_ms(others, 1, runs);
  std::printf("classify_files threads=1 files=%zu without PDFs median=%.1f ms per file=%.1f us\n", others.files.size(),
              others_ms, others_ms * 1000.0 / static_cast<double>(others.files.size()));

  // Empty files, a third of them named .pdf, content reading on.
  Inputs empty;
  // Five times count files, with every i where i mod 3 == 0 named .pdf. The default count gives
  // 10000 files, 3334 of them .pdf. The default rules of Inputs stay in place.
  for (int i = 0; i < count * 5; ++i) {
    const char* extension = i % 3 == 0 ? "pdf" : i % 3 == 1 ? "txt" : "dat";
    empty.files.push_back(write_file(root / "empty" / fmt::format("e{}.{}", i, extension), ""));
  }
  const double empty_ms = median_ms(empty, 1, runs);
  std::printf("classify_files threads=1 files=%zu empty, a third .pdf median=%.1f ms per file=%.1f us\n",
              empty.files.size(), empty_ms, empty_ms * 1000.0 / static_cast<double>(empty.files.size()));

  // Only the PDFs, one in ten of the corpus (200 by default), so the per-file figure is the PDF
  // cost alone.
  Inputs pdfs;
  std::ranges::copy_if(in.files, std::back_inserter(pdfs.files),
                       [](const ScannedFile& f) { return f.extension == "pdf"; });
  const double pdf_ms = median_ms(pdfs, 1, runs);
  std::printf("per-PDF cost (1 thread, content read) files=%zu median=%.2f ms/file\n", pdfs.files.size(),
              pdf_ms / static_cast<double>(pdfs.files.size()));
  // Removes the whole tree, the empty files included.
  fs::remove_all(root);
  return 0;
}
