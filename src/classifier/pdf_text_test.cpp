/*
 * Tests extract_pdf_text and the helper processes behind it, both with the real helper on PDFs
 * drawn by cairo and with short shell scripts that play the helper's side of the socket protocol,
 * replying "<status> <length>\n" plus text to each request line. Scripts log their PID or touch
 * marker files, so a test can count helper starts, see whether a request arrived, and check that
 * ended helpers were reaped. Helpers that serve many documents stay waiting between calls, so
 * tests that leave some behind call stop_waiting_pdf_text_helpers() before they end. The last test
 * checks that extract_content_text picks its reader by the extension it is given.
 */
#include "classifier/pdf_text.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "classifier/bounded_child.hpp"
#include "classifier/content_text.hpp"
#include "classifier/pdf_helper_pool.hpp"
#include "classifier/pdf_text_protocol.hpp"
#include "fs/faulty_file_system.hpp"
#include "fs/unique_fd.hpp"
#include "testing/temp_dir.hpp"

// Fontconfig, which cairo uses to draw the test PDFs' text, keeps its caches
// for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ordanex {
namespace {

using namespace std::chrono_literals;

// Matched by exact text against the captured events, so it must equal the message the extraction
// logs for a parser fault.
constexpr std::string_view kParserFault = "PDF parser terminated unexpectedly, file skipped in content analysis";

// The real parser under the sanitizers on a loaded machine can take longer
// than the product's limit over the 64 MiB document; the limit has tests of
// its own below.
PdfTextHelper real_helper() {
  // Only the time limit differs from the defaults; the output cap stays at 16 MiB.
  return PdfTextHelper{.program = ORDANEX_PDF_TEXT_HELPER, .time_limit = std::chrono::minutes(5)};
}

// A PDF with one page per entry, each showing its text; "" leaves a page
// without any text layer, as a scanned page has.
std::filesystem::path write_pdf(const testing::TempDir& dir, std::string_view name,
                                const std::vector<std::string>& pages) {
  const auto path = dir / name;
  // Cairo sizes PDF pages in points; 595 by 842 is an A4 page.
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (const std::string& text : pages) {
    if (!text.empty()) {
      cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 14);
      // Cairo places text by its baseline, here one inch from the left edge.
      cairo_move_to(cr, 72, 100);
      cairo_show_text(cr, text.c_str());
    } else {
      // A filled rectangle gives the page content without a text layer, so the parser finds a page
      // but no text on it.
      cairo_rectangle(cr, 72, 72, 200, 200);  // something drawn, but no text
      cairo_fill(cr);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes the PDF out to the file; the status is checked only after it, so a failed
  // write is caught before the path is used.
  cairo_surface_finish(surface);
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  return path;
}

// The shebang makes /bin/sh run the body when the file itself is executed as the helper program.
std::filesystem::path write_script(const testing::TempDir& dir, std::string_view name, std::string_view body) {
  auto path = dir.write(name, "#!/bin/sh\n" + std::string(body) + "\n");
  // Without execute permission the script could not be started by its path.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

std::uint64_t size_of(const std::filesystem::path& path) { return std::filesystem::file_size(path); }

TEST(PdfText, GivesTheTextOfTheFirstThreePagesInOrder) {
  testing::TempDir dir;
  std::vector<std::string> ten;
  // The trailing "x" keeps one word from matching inside another: "word1" occurs in "word10x", but
  // "word1x" does not.
  for (int i = 1; i <= 10; ++i) ten.push_back("word" + std::to_string(i) + "x");

  auto one = write_pdf(dir, "one.pdf", {"Invoice number 42"});
  auto text = extract_pdf_text(one, size_of(one), real_helper());
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("Invoice number 42"), std::string::npos);

  auto two = write_pdf(dir, "two.pdf", {"first page", "second page"});
  text = extract_pdf_text(two, size_of(two), real_helper());
  ASSERT_TRUE(text.has_value());
  EXPECT_LT(text->find("first page"), text->find("second page"));
  EXPECT_NE(text->find("second page"), std::string::npos);

  auto many = write_pdf(dir, "ten.pdf", ten);
  text = extract_pdf_text(many, size_of(many), real_helper());
  ASSERT_TRUE(text.has_value());
  EXPECT_LT(text->find("word1x"), text->find("word2x"));
  EXPECT_LT(text->find("word2x"), text->find("word3x"));
  EXPECT_NE(text->find("word3x"), std::string::npos);
  // kPdfTextPages is 3, so page four and every page after it must be missing.
  EXPECT_EQ(text->find("word4x"), std::string::npos);
  EXPECT_EQ(text->find("word10x"), std::string::npos);
}

TEST(PdfText, DocumentsWithoutTextGiveNothingQuietly) {
  testing::TempDir dir;
  log::ScopedCapture capture;
  // The first three pages have no text and page four is never read, so the whole result is empty
  // and gives nothing.
  auto scanned = write_pdf(dir, "scanned.pdf", {"", "", "", "page four has text"});
  EXPECT_EQ(extract_pdf_text(scanned, size_of(scanned), real_helper()), std::nullopt);
  auto fake = dir.write("fake.pdf", "hello, I am not a PDF");
  EXPECT_EQ(extract_pdf_text(fake, size_of(fake), real_helper()), std::nullopt);
  auto empty = dir.write("empty.pdf", "");
  // An empty file carries no "%PDF-" header, so no helper is asked.
  EXPECT_EQ(extract_pdf_text(empty, 0, real_helper()), std::nullopt);
  EXPECT_EQ(extract_pdf_text(dir / "missing.pdf", 10, real_helper()), std::nullopt);
  const auto fifo = dir / "pipe.pdf";
  // Opening a FIFO for reading would block until a writer appears; the call must return at once
  // because only regular files are read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(extract_pdf_text(fifo, 10, real_helper()), std::nullopt);  // no hang
  // Every case above gives nothing without logging anything.
  EXPECT_TRUE(capture.events().empty());
}

TEST(PdfText, SizeLimitIsInclusiveAndCountsTheFileAsItIsNow) {
  testing::TempDir dir;
  log::ScopedCapture capture;
  FaultyFileSystem fs;

  // By the scanned size: the file is not even opened.
  EXPECT_EQ(extract_pdf_text(dir / "huge.pdf", kMaxPdfBytes + 1, real_helper(), fs), std::nullopt);
  // The scanned size alone exceeds the limit, so the file system counts no open at all.
  EXPECT_EQ(fs.calls(FsOp::kOpen), 0);
  auto skipped = capture.with_message("skipping large PDF");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].level, log::Level::kDebug);
  // 64 MiB is 67108864 bytes, so one byte past the limit is 67108865.
  EXPECT_EQ(skipped[0].field_value("size"), "67108865");

  // A document padded to exactly the limit is read (the parser finds it
  // despite the padding); one that has grown a byte past it is not, whatever
  // the scan recorded.
  auto path = write_pdf(dir, "grown.pdf", {"kept text"});
  const auto original_size = size_of(path);
  // Zero bytes pad the file to exactly 67108864; the scanned size passed in stays the small
  // original, so only the size at opening decides.
  std::filesystem::resize_file(path, kMaxPdfBytes);
  auto text = extract_pdf_text(path, original_size, real_helper());
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("kept text"), std::string::npos);

  capture.sink().clear();
  // Now 67108865 bytes: refused although the scanned size is small, and the event reports the size
  // the file has now.
  std::filesystem::resize_file(path, kMaxPdfBytes + 1);
  EXPECT_EQ(extract_pdf_text(path, original_size, real_helper()), std::nullopt);
  skipped = capture.with_message("skipping large PDF");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].field_value("size"), "67108865");
}

TEST(PdfText, HelperReadsNoMoreThanItsLimitPlusOne) {
  // Guards a file that grows after it was opened: the helper's own read is bounded.
  testing::TempDir dir;
  // With a limit of 10, ten bytes are read whole and rejected as no PDF, giving kExitNoText;
  // eleven bytes make the read of limit + 1 succeed, giving kExitTooLarge.
  for (auto [content, expected] : {std::pair{"0123456789", pdf_text_protocol::kExitNoText},
                                   std::pair{"0123456789A", pdf_text_protocol::kExitTooLarge}}) {
    UniqueFd fd(::open(dir.write("input.pdf", content).c_str(), O_RDONLY | O_CLOEXEC));
    const std::string arguments[] = {"10", "3"};
    // The helper runs in its one-document mode (no serve flag) with the open file as input and the
    // arguments max-input-bytes 10 and three pages.
    auto outcome = run_bounded_child(ORDANEX_PDF_TEXT_HELPER, arguments, fd.get(), 10s, 1024);
    EXPECT_EQ(outcome.end, ChildOutcome::End::kExited) << content;
    EXPECT_EQ(outcome.code, expected) << content;
  }
}

TEST(PdfText, ServingHelperReadsNoMoreThanItsLimitPlusOne) {
  // The same bound when the helper serves many documents over its socket:
  // a document past it is reported as too large, by its size now.
  testing::TempDir dir;
  // The script ignores the arguments it is given and runs the real helper in serve mode with an
  // input limit of 10 bytes instead of kMaxPdfBytes.
  const PdfTextHelper helper{
      .program =
          write_script(dir, "small_limit.sh", "exec '" + std::string(ORDANEX_PDF_TEXT_HELPER) + "' --serve 10 3")};
  // "%PDF-1.4\n" is 9 bytes: 9 and 10 bytes stay within the limit and are rejected as no PDF,
  // while 11 and 13 bytes are reported too large.
  for (auto [content, too_large] : {std::pair{"%PDF-1.4\n", false}, std::pair{"%PDF-1.4\n0", false},
                                    std::pair{"%PDF-1.4\n01", true}, std::pair{"%PDF-1.4\n0123", true}}) {
    log::ScopedCapture capture;
    const auto pdf = dir.write("doc.pdf", content);
    EXPECT_EQ(extract_pdf_text(pdf, size_of(pdf), helper), std::nullopt) << content;
    const auto skipped = capture.with_message("skipping large PDF");
    ASSERT_EQ(skipped.size(), too_large ? 1u : 0u) << content;
    if (too_large) {
      EXPECT_EQ(skipped[0].field_value("size"), std::to_string(size_of(pdf))) << content;
    }
    // Too large is an ordinary reply status, not a parser fault.
    EXPECT_TRUE(capture.with_message(kParserFault).empty()) << content;
  }
  // Ends the serving helpers this test left waiting, so none outlive it.
  stop_waiting_pdf_text_helpers();
}

TEST(PdfText, AHelperThatCrashesHangsOrFailsGivesTheWarningAndNoText) {
  testing::TempDir dir;
  auto pdf = write_pdf(dir, "doc.pdf", {"some text"});
  struct Case {
    const char* name;
    const char* script;
  };
  // Each script fails a different way; with a 300 ms limit, the 5 s bound below shows that the two
  // sleeps of 30 s are cut off rather than waited out.
  const Case kCases[] = {
      {"crash", "echo partial; kill -SEGV $$"},
      {"abort", "kill -ABRT $$"},
      {"hang", "exec sleep 30"},
      {"hang after closing its output", "exec >&-; exec sleep 30"},
      {"unexpected exit status", "echo text; exit 9"},
  };
  for (const Case& c : kCases) {
    log::ScopedCapture capture;
    const PdfTextHelper helper{.program = write_script(dir, "helper.sh", c.script), .time_limit = 300ms};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(extract_pdf_text(pdf, size_of(pdf), helper), std::nullopt) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    auto warnings = capture.with_message(kParserFault);
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_EQ(warnings[0].level, log::Level::kWarn);
    EXPECT_EQ(warnings[0].target, "quorvane_lib::classifier::content");
    // The warning names the document the helper was asked about.
    EXPECT_EQ(warnings[0].field_value("path"), pdf.string());
  }
}

TEST(PdfText, OutputBeyondTheCapIsCutAtACharacter) {
  testing::TempDir dir;
  auto pdf = dir.write("doc.pdf", "%PDF-1.4");
  // Two-byte characters from an odd offset: the cap falls inside one.
  const PdfTextHelper helper{
      .program = write_script(dir, "chatty.sh", "printf '0 99999999\\nx'; while :; do printf 'é'; done"),
      .max_output_bytes = 1000};
  auto text = extract_pdf_text(pdf, size_of(pdf), helper);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 999u);
  EXPECT_TRUE(text->ends_with("é"));
}

// Only a file that carries a PDF header is worth asking the helper about.
TEST(PdfText, AFileWithoutAPdfHeaderStartsNoHelper) {
  testing::TempDir dir;
  const auto started = dir / "started";
  const PdfTextHelper helper{
      .program = write_script(dir, "helper.sh",
                              "while read -r _; do touch '" + started.string() + "'; printf '2 0\\n'; done")};
  struct Case {
    const char* name;
    std::string content;
    bool helper_runs;
  };
  // The header must lie within the first kilobyte: 2000 spaces push it past 1024 bytes, while
  // "junk\n" moves it only 5 bytes in.
  const Case kCases[] = {
      {"empty", "", false},
      {"a few words", "hello", false},
      {"header too far in", std::string(2000, ' ') + "%PDF-1.4", false},
      {"header", "%PDF-1.4\n", true},
      {"header after a little junk", "junk\n%PDF-1.7\n", true},
  };
  for (const Case& c : kCases) {
    // A serving helper can stay waiting between cases, so the marker, not the process, tells
    // whether this case asked it.
    std::filesystem::remove(started);
    log::ScopedCapture capture;
    const auto pdf = dir.write("doc.pdf", c.content);
    EXPECT_EQ(extract_pdf_text(pdf, size_of(pdf), helper), std::nullopt) << c.name;
    EXPECT_EQ(std::filesystem::exists(started), c.helper_runs) << c.name;
    // Neither a file without a header nor a no-text reply logs anything.
    EXPECT_TRUE(capture.events().empty()) << c.name;
  }
}

TEST(PdfText, AMissingHelperIsReportedAndGivesNoText) {
  testing::TempDir dir;
  auto pdf = write_pdf(dir, "doc.pdf", {"some text"});
  log::ScopedCapture capture;
  // A program that cannot be started gives its own warning, not the parser-fault one, with the
  // program in a "helper" field.
  EXPECT_EQ(extract_pdf_text(pdf, size_of(pdf), PdfTextHelper{.program = dir / "absent"}), std::nullopt);
  auto warnings = capture.with_message("failed to start PDF text helper");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].field_value("helper"), (dir / "absent").string());
}

TEST(PdfText, DefaultHelperLivesBesideTheExecutableUnlessSet) {
  // The symlink leads to the running test binary, so the default helper is expected in the same
  // folder.
  const auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ordanex-pdf-text";
  EXPECT_EQ(pdf_text_helper().program, beside);
  set_pdf_text_helper_program("/opt/helper");
  EXPECT_EQ(pdf_text_helper().program, "/opt/helper");
  EXPECT_EQ(pdf_text_helper().time_limit, 15s);
  // An empty path restores the default, so the process-wide setting does not leak into later
  // tests.
  set_pdf_text_helper_program({});
  EXPECT_EQ(pdf_text_helper().program, beside);
}

// The lines a helper script appended to `path`, one per start.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
  // Each helper start appends one line, so the number of lines counts the starts.
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Signal 0 only checks that the process exists; an unreaped zombie still exists, so this is true
// only once it has been reaped.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A child that has died but is not reaped yet.
bool is_zombie(pid_t pid) {
  // The process name in the stat line sits in parentheses and may itself hold spaces or ")", so
  // the state is found two characters after the last ")".
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && line.substr(close + 2, 1) == "Z";
}

TEST(PdfHelperPool, OneHelperServesManyDocumentsInTurn) {
  testing::TempDir dir;
  const auto starts = dir / "starts";
  // The script logs its PID and then execs the real helper with the same arguments; exec keeps the
  // PID, so each start leaves exactly one line.
  const PdfTextHelper helper{.program = write_script(dir, "counting.sh",
                                                     "echo $$ >> '" + starts.string() + "'; exec '" +
                                                         std::string(ORDANEX_PDF_TEXT_HELPER) + "' \"$@\"")};
  log::ScopedCapture capture;
  for (int i = 0; i < 12; ++i) {
    const std::string words = "document number " + std::to_string(i) + " says hello";
    auto pdf = write_pdf(dir, "doc" + std::to_string(i) + ".pdf", {words});
    auto text = extract_pdf_text(pdf, size_of(pdf), helper);
    ASSERT_TRUE(text.has_value()) << i;
    EXPECT_NE(text->find(words), std::string::npos) << *text;
    // A document that is no PDF after its header does not disturb the next one.
    auto broken = dir.write("broken.pdf", "%PDF-1.4\nnot really " + std::to_string(i));
    EXPECT_EQ(extract_pdf_text(broken, size_of(broken), helper), std::nullopt);
  }
  // Twenty-four documents, one start: a single helper served them all in turn.
  EXPECT_EQ(lines_of(starts).size(), 1u);
  EXPECT_TRUE(capture.events().empty());
  EXPECT_GE(waiting_pdf_text_helpers(), 1u);

  stop_waiting_pdf_text_helpers();
  EXPECT_EQ(waiting_pdf_text_helpers(), 0u);
  const auto pids = lines_of(starts);
  ASSERT_EQ(pids.size(), 1u);
  // The one helper left waiting was killed and reaped by the stop.
  EXPECT_TRUE(process_gone(std::stoi(pids[0])));  // killed and reaped, no zombie
}

// The second document a helper is asked about goes wrong; the helper that
// fails ends (reaped), and the documents after it are served by a new one.
TEST(PdfHelperPool, AFaultEndsOnlyThatHelperAndTheNextDocumentIsServed) {
  struct Case {
    const char* name;
    const char* on_second;
  };
  const Case kCases[] = {
      {"crash in the middle of the text", "printf '0 100\\npart'; kill -SEGV $$"}, {"hang", "exec sleep 30"},
      {"hang in the middle of the text", "printf '0 100\\npart'; exec sleep 30"},  {"exit without a reply", "exit 0"},
      {"malformed reply", "printf 'text without a status\\n'; sleep 30"},
  };
  for (const Case& c : kCases) {
    testing::TempDir dir;
    const auto starts = dir / "starts";
    const auto failed = dir / "failed";
    // Each start logs its PID and counts requests; on the second request, and only while the
    // "failed" marker is absent, it creates the marker and fails as the case says, and otherwise
    // it replies "0 5\nhello". The marker keeps the replacement, whose count restarts at zero,
    // from failing at its own second request.
    const std::string script = "echo $$ >> '" + starts.string() + "'\ni=0\nwhile read -r _; do\n  i=$((i+1))\n" +
                               "  if [ $i = 2 ] && [ ! -e '" + failed.string() + "' ]; then touch '" + failed.string() +
                               "'; " + c.on_second + "; fi\n  printf '0 5\\nhello'\ndone";
    const PdfTextHelper helper{.program = write_script(dir, "helper.sh", script), .time_limit = 300ms};
    auto pdf = dir.write("doc.pdf", "%PDF-1.4\n");
    auto second = dir.write("second.pdf", "%PDF-1.4\n");

    log::ScopedCapture capture;
    EXPECT_EQ(extract_pdf_text(pdf, size_of(pdf), helper), "hello") << c.name;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(extract_pdf_text(second, size_of(second), helper), std::nullopt) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    // These three calls are served by a replacement helper, so there are exactly two starts in
    // all.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(extract_pdf_text(pdf, size_of(pdf), helper), "hello") << c.name;

    auto warnings = capture.with_message(kParserFault);
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_EQ(warnings[0].field_value("path"), second.string()) << c.name;
    const auto pids = lines_of(starts);
    ASSERT_EQ(pids.size(), 2u) << c.name;
    // The helper that failed is gone, not left as a zombie.
    EXPECT_TRUE(process_gone(std::stoi(pids[0]))) << c.name;
    // Each case writes its helper into a new temporary folder, so the waiting helper is ended
    // before the next case.
    stop_waiting_pdf_text_helpers();
  }
}

TEST(PdfHelperPool, AHelperThatEndedWhileWaitingIsReplacedQuietly) {
  testing::TempDir dir;
  const auto starts = dir / "starts";
  const PdfTextHelper helper{
      .program = write_script(dir, "helper.sh",
                              "echo $$ >> '" + starts.string() + "'; while read -r _; do printf '0 5\\nhello'; done")};
  auto pdf = dir.write("doc.pdf", "%PDF-1.4\n");
  log::ScopedCapture capture;
  EXPECT_EQ(extract_pdf_text(pdf, size_of(pdf), helper), "hello");
  auto pids = lines_of(starts);
  ASSERT_EQ(pids.size(), 1u);
  const pid_t first = std::stoi(pids[0]);
  // Killed while it waits, the helper stays a zombie until its parent reaps it; the loop waits up
  // to 500 × 10 ms = 5 s for that state.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  for (int i = 0; i < 500 && !is_zombie(first); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(is_zombie(first));

  // The next call finds the dead helper, reaps it and starts another without logging anything.
  EXPECT_EQ(extract_pdf_text(pdf, size_of(pdf), helper), "hello");
  EXPECT_TRUE(capture.events().empty());
  EXPECT_EQ(lines_of(starts).size(), 2u);
  EXPECT_TRUE(process_gone(first));
  stop_waiting_pdf_text_helpers();
}

TEST(PdfHelperPool, ConcurrentCallersEachGetTheirOwnDocumentsText) {
  testing::TempDir dir;
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::vector<std::filesystem::path> pdfs;
  for (int i = 0; i < kThreads * kEach; ++i) {
    pdfs.push_back(write_pdf(dir, "doc" + std::to_string(i) + ".pdf", {"marker" + std::to_string(i) + "x"}));
  }
  std::vector<std::string> texts(pdfs.size());
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Thread t takes every fourth document from t on (t = 1: 1, 5, 9, 13, 17), and each thread
        // writes only its own slots of texts.
        for (int i = t; i < kThreads * kEach; i += kThreads) {
          texts[i] = extract_pdf_text(pdfs[i], size_of(pdfs[i]), real_helper()).value_or("");
        }
      });
    }
  }
  for (std::size_t i = 0; i < pdfs.size(); ++i) {
    // Every text must hold its own document's marker, so replies never cross between concurrent
    // callers; the "x" keeps "marker1x" from matching inside "marker10x".
    EXPECT_NE(texts[i].find("marker" + std::to_string(i) + "x"), std::string::npos) << i << ": " << texts[i];
  }
  // At most one waiting helper per concurrent caller remains.
  EXPECT_LE(waiting_pdf_text_helpers(), static_cast<std::size_t>(kThreads));
  stop_waiting_pdf_text_helpers();
}

TEST(ExtractContentText, ChoosesTheReaderByExtension) {
  testing::TempDir dir;
  auto pdf = write_pdf(dir, "doc.pdf", {"pdf words"});
  auto txt = dir.write("notes.txt", "some notes");
  FaultyFileSystem fs;
  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* extension;
    std::uint64_t sample_bytes;
    std::optional<std::string> expected;
    int opens;
  };
  // "some" is the first 4 bytes of "some notes"; a PDF read with a sample size of 1 still gives
  // its full text; and the extension is matched exactly, so "PDF" on a real PDF opens nothing.
  const Case kCases[] = {
      {"text extension uses the sample size", txt, "txt", 4, "some", 1},
      {"pdf ignores the sample size", pdf, "pdf", 1, std::nullopt, 1},
      {"neither: the file is not touched", txt, "docx", 1024, std::nullopt, 0},
      {"extension in capitals is neither", pdf, "PDF", 1024, std::nullopt, 0},
      {"no extension", txt, "", 1024, std::nullopt, 0},
  };
  for (const Case& c : kCases) {
    // Resets the open counter, so each case counts only its own opens.
    fs.clear();
    auto text = extract_content_text(c.path, c.extension, size_of(c.path), c.sample_bytes, real_helper(), fs);
    // The PDF case stores no expected text, since the parser's exact output may vary, and is
    // checked by the text it must contain instead.
    if (c.expected) {
      EXPECT_EQ(text, c.expected) << c.name;
    } else if (std::string_view(c.extension) == "pdf") {
      ASSERT_TRUE(text.has_value()) << c.name;
      EXPECT_NE(text->find("pdf words"), std::string::npos);
    } else {
      EXPECT_EQ(text, std::nullopt) << c.name;
    }
    EXPECT_EQ(fs.calls(FsOp::kOpen), c.opens) << c.name;
  }
}

}  // namespace
}  // namespace ordanex
