/*
 * Runs classify_file on small files written to a per-test temporary directory and compares every
 * field of the verdict with one built by verdict(). The expected confidences are spelled as float
 * sums and std::min clamps, for example a known extension's 0.78 plus 0.16 for a confirming
 * signature, capped at 0.96. A FaultyFileSystem passed through the fs parameter injects open and
 * read failures and counts calls. This lets the tests check the name-only fallback and its DEBUG
 * events, and also the bound on opens and reads. Container files come from the fixtures, one test
 * drives ffmpeg and skips when it is absent, and one test uses a FIFO.
 */
#include "classifier/classify_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "classifier/container_fixtures.hpp"
#include "classifier/pdf_text.hpp"
#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {

namespace {

using namespace std::string_literals;

// Content of each kind, as small as the sniffer accepts.
const std::string kJpeg = "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xFF\xD9"s;
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0"s;
const std::string kZip = "PK\x03\x04\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\x02\0\0\0\x02\0\0\0\x05\0\0\0a.txthi"s;
const std::string kPdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n"s;
const std::string kTiff = "II*\0\x08\0\0\0\x01\0\0\x01\x03\0\x01\0\0\0\x01\0\0\0\0\0\0\0"s;
const std::string kMatroska = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska\x86\x8FV_MPEG4/ISO/AVC"s;
const std::string kMpegProgram = "\0\0\x01\xBA\x44\0\x04\0\x04\x01\x01\x89\xC3\xF8"s;

// Every case below relies on all three switches being on: text validation, the name rules and the
// content rules. The 16384-byte sample is large enough to hold each text used here.
ClassifyOptions all_on() {
  return ClassifyOptions{.content_sample_bytes = 16384, .read_content = true, .use_subcategories = true};
}

// Derives the extension as the lowercased text after the last dot. "Show.S01E02.mkv" gives "mkv"
// and "00001.MTS" gives "mts". A name with no dot, or whose only dot is its first character, gets
// no extension.
ScannedFile scanned(const testing::TempDir& dir, const std::string& name, const std::string& content) {
  ScannedFile file;
  file.path = dir.write(name, content);
  file.name = name;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    file.extension = to_lower(name.substr(dot + 1));
  }
  // The size comes from the content written, so the empty cases have size 0.
  file.size = content.size();
  return file;
}

// Leaves is_sensitive at its default; expect_verdict checks it separately against false.
Classification verdict(std::string category, std::optional<std::string> subcategory, float confidence,
                       std::vector<std::string> reasons, std::optional<std::string> mime = std::nullopt,
                       std::optional<std::string> mismatch = std::nullopt) {
  Classification c;
  c.category_id = std::move(category);
  c.subcategory = std::move(subcategory);
  c.confidence = confidence;
  c.reasons = ReasonList(reasons);
  c.detected_mime = std::move(mime);
  c.extension_mismatch = std::move(mismatch);
  return c;
}

// Field by field, so a failure names what differs.
void expect_verdict(const Classification& got, const Classification& want, const std::string& label) {
  EXPECT_EQ(got.category_id, want.category_id) << label;
  EXPECT_EQ(got.subcategory, want.subcategory) << label;
  // This is an exact float comparison. The expected values are therefore written as the same float
  // expressions, such as std::min(0.78f + 0.16f, 0.96f), rather than as rounded literals.
  EXPECT_EQ(got.confidence, want.confidence) << label;
  EXPECT_EQ(got.reasons, want.reasons) << label;
  EXPECT_EQ(got.detected_mime, want.detected_mime) << label;
  EXPECT_EQ(got.extension_mismatch, want.extension_mismatch) << label;
  EXPECT_FALSE(got.is_sensitive) << label;
}

class ClassifyFileTest : public ::testing::Test {
 protected:
  // Runs once, before any test of the suite. The PDF cases need the text helper program to be set.
  static void SetUpTestSuite() { set_pdf_text_helper_program(ORDANEX_PDF_TEXT_HELPER); }
  // Each test gets a fresh directory, so cases can reuse file names across tests.
  testing::TempDir dir_;
};

struct Case {
  const char* name;
  std::string content;
  Classification expected;
};

TEST_F(ClassifyFileTest, DecidesFromExtensionSignatureNameAndContent) {
  // Traces: a signature confirming the extension gives min(0.94, 0.96) = 0.94, and "photo" then
  // adds 0.15 with a cap of 0.98, so min(1.09, 0.98) = 0.98. JPEG bytes under .png keep 0.94 but
  // report the mismatch "jpg". ZIP bytes under .pdf neither confirm nor count as a mismatch, so
  // the result stays 0.78. PDF bytes under .mp3 move the file to "pdf" at 0.8.
  const std::string kNone;
  // More traces. README.md starts at 0.92 as a documentation file, and its text bonus is capped at
  // 0.92. In invoice_2024.txt, 0.78 + 0.1 + 0.18 = 1.06 is clamped to 0.98, then the content rule
  // adds 0.22 to reach 0.99, and "Contracts" replaces "Invoices". A NUL byte, an empty file or a
  // signature-less JPEG gets no bonus. Leading "MZ" text stays text. A .cpp file gets no document
  // content rule.
  const Case kCases[] = {
      {"holiday.jpg", kJpeg,
       verdict("images", std::nullopt, std::min(0.78f + 0.16f, 0.96f),
               {"Extension .jpg", "File signature confirms the type"}, "image/jpeg")},
      {"photo.jpg", kJpeg,
       verdict("images", "Photos", std::min(std::min(0.78f + 0.16f, 0.96f) + 0.15f, 0.98f),
               {"Extension .jpg", "File signature confirms the type", "Filename contains \"photo\""}, "image/jpeg")},
      {"holiday.png", kJpeg,
       verdict("images", std::nullopt, std::min(0.78f + 0.16f, 0.96f),
               {"Extension .png", "Extension is .png but content is image/jpeg"}, "image/jpeg", "jpg")},
      {"a.pdf", kZip, verdict("pdf", std::nullopt, 0.78f, {"Extension .pdf"}, "application/zip")},
      {"song.mp3", kPdf,
       verdict("pdf", std::nullopt, 0.8f, {"Extension .mp3", "Extension is .mp3 but content is application/pdf"},
               "application/pdf", "pdf")},
      {"data", kPng,
       verdict("images", std::nullopt, 0.85f, {"File has no extension", "Detected from file signature as image/png"},
               "image/png")},
      {"notes.xyz", "just some words", verdict("other", "XYZ", 0.25f, {"Unknown extension .xyz"})},
      {"README", "Read me first",
       verdict("other", "Text", 0.92f, {"File has no extension", "Recognized project documentation file"})},
      {"README.md", "# Title\nSee the invoice number 7.",
       verdict("documents", "Markdown", std::min(0.92f + 0.1f, 0.92f),
               {"Extension .md", "Recognized project documentation file", "Valid text content confirms format"})},
      {"LICENSE.pdf", kPdf,
       verdict("pdf", std::nullopt, std::min(0.92f + 0.16f, 0.96f),
               {"Extension .pdf", "File signature confirms the type"}, "application/pdf")},
      {"notes.txt", "milk, eggs, bread",
       verdict("documents", "Text", 0.78f + 0.1f, {"Extension .txt", "Valid text content confirms format"})},
      {"Show.S01E02.mkv", kMatroska,
       verdict("videos", "TV Shows", std::min(std::min(0.78f + 0.16f, 0.96f) + 0.16f, 0.98f),
               {"Extension .mkv", "File signature confirms the type", "Detected TV episode pattern in filename"},
               "video/x-matroska")},
      {"empty.txt", kNone, verdict("documents", "Text", 0.78f, {"Extension .txt"})},
      {"invoice_2024.txt", "This agreement is made between us.",
       verdict("documents", "Contracts", std::min(std::min(0.78f + 0.1f + 0.18f, 0.98f) + 0.22f, 0.99f),
               {"Extension .txt", "Valid text content confirms format", "Filename contains \"invoice\"",
                "Content mentions \"this agreement is made\""})},
      {"text-only.jpg", "not a picture at all", verdict("images", std::nullopt, 0.78f, {"Extension .jpg"})},
      {"binary.txt", "ab\0cd"s, verdict("documents", "Text", 0.78f, {"Extension .txt"})},
      {"MZ-notes.txt", "MZ is where the notes begin",
       verdict("documents", "Text", 0.78f + 0.1f, {"Extension .txt", "Valid text content confirms format"})},
      {"main.cpp", "int main() { return 0; } // invoice number 3",
       verdict("code", "C++", 0.78f + 0.1f, {"Extension .cpp", "Valid text content confirms format"})},
      {"letter.docx", kZip, verdict("documents", std::nullopt, 0.78f, {"Extension .docx"}, "application/zip")},
      {"clip.vob", kMpegProgram,
       verdict("videos", std::nullopt, std::min(0.78f + 0.16f, 0.96f),
               {"Extension .vob", "File signature confirms the type"}, "video/mpeg")},
  };
  // The file name doubles as the label, so a failure names the case.
  for (const Case& c : kCases) {
    expect_verdict(classify_file(scanned(dir_, c.name, c.content), all_on()), c.expected, c.name);
  }
}

// Files whose kind lies past the first 8 KiB or in an extension of two
// meanings, as real tools write them.
TEST_F(ClassifyFileTest, ContainersAreToldByWhatTheyHold) {
  using namespace fixtures;
  // 0.78 + 0.16 = 0.94, under the 0.96 cap.
  const float confirmed = std::min(0.78f + 0.16f, 0.96f);
  const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  const std::string odg = "application/vnd.oasis.opendocument.graphics";
  // In film.mp4, the 20,000-byte sound track pushes the video track past the first 8 KiB. In
  // phone.mp4, the "3gp4" and "M4V " compatible brands under a generic major brand do not decide;
  // the video track does. A sound-only MP4 becomes audio with mismatch "m4a". The docx entries are
  // 9000 bytes each, so its directory lies past 8 KiB. A detected ODG type cannot rescue the
  // unknown .odg extension.
  const Case kCases[] = {
      {"clip.ts", packets(0, 188, 50),
       verdict("videos", std::nullopt, confirmed, {"Extension .ts", "File signature confirms the type"}, "video/mp2t")},
      {"00001.MTS", packets(4, 192, 50),
       verdict("videos", std::nullopt, confirmed, {"Extension .mts", "File signature confirms the type"},
               "video/mp2t")},
      {"00002.m2ts", packets(0, 188, 50),
       verdict("videos", std::nullopt, confirmed, {"Extension .m2ts", "File signature confirms the type"},
               "video/mp2t")},
      {"film.mp4", ftyp("isom", "isomiso2avc1mp41", moov(trak("soun", 20'000) + trak("vide"))),
       verdict("videos", std::nullopt, confirmed, {"Extension .mp4", "File signature confirms the type"}, "video/mp4")},
      {"phone.mp4", ftyp("isom", "isom3gp4M4V ") + box("mdat", padded("", 10'000)) + moov(trak("vide")),
       verdict("videos", std::nullopt, confirmed, {"Extension .mp4", "File signature confirms the type"}, "video/mp4")},
      {"song.mp4", ftyp("mp42", "mp42isom") + box("mdat", padded("", 10'000)) + moov(trak("soun")),
       verdict("audio", std::nullopt, 0.8f, {"Extension .mp4", "Extension is .mp4 but content is audio/mp4"},
               "audio/mp4", "m4a")},
      {"letter.docx", zip_file({"_rels/.rels", "word/document.xml", "[Content_Types].xml"}, 9000),
       verdict("documents", std::nullopt, confirmed, {"Extension .docx", "File signature confirms the type"}, docx)},
      {"drawing.odg", zip_entry("mimetype", odg) + zip_entry("content.xml", "<x/>"),
       verdict("other", "ODG", 0.25f, {"Unknown extension .odg"}, odg)},
      // TypeScript stays code: text has no signature.
      {"main.ts", "export const answer = 42;\n",
       verdict("code", "TypeScript", 0.78f + 0.1f, {"Extension .ts", "Valid text content confirms format"})},
  };
  for (const Case& c : kCases) {
    expect_verdict(classify_file(scanned(dir_, c.name, c.content), all_on()), c.expected, c.name);
  }
}

// The same cases from files that ffmpeg writes, as cameras and editors do.
TEST_F(ClassifyFileTest, RealFilmsAreToldByWhatTheyHold) {
  // std::system returns nonzero when the shell finds no ffmpeg on the PATH.
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const float confirmed = std::min(0.78f + 0.16f, 0.96f);
  struct FilmCase {
    const char* name;
    const char* options;
    Classification expected;
  };
  // Input 0 is a generated test picture and input 1 is a sine tone. "-map 1:a -map 0:v" writes the
  // sound track before the video track, and without faststart the index follows the media.
  const FilmCase kCases[] = {
      {"clip.ts", "-map 0:v -c:v mpeg2video -f mpegts",
       verdict("videos", std::nullopt, confirmed, {"Extension .ts", "File signature confirms the type"}, "video/mp2t")},
      {"00001.MTS", "-map 0:v -c:v mpeg2video -f mpegts -mpegts_m2ts_mode 1",
       verdict("videos", std::nullopt, confirmed, {"Extension .mts", "File signature confirms the type"},
               "video/mp2t")},
      // The sound track comes first and the index after the media.
      {"holiday.mp4", "-map 1:a -map 0:v -c:v mpeg4 -c:a aac",
       verdict("videos", std::nullopt, confirmed, {"Extension .mp4", "File signature confirms the type"}, "video/mp4")},
      {"holiday-fast.mp4", "-map 1:a -map 0:v -c:v mpeg4 -c:a aac -movflags +faststart",
       verdict("videos", std::nullopt, confirmed, {"Extension .mp4", "File signature confirms the type"}, "video/mp4")},
      {"tune.m4a", "-map 1:a -c:a aac",
       verdict("audio", std::nullopt, confirmed, {"Extension .m4a", "File signature confirms the type"}, "audio/mp4")},
  };
  for (const FilmCase& c : kCases) {
    const auto path = dir_ / c.name;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:duration=2 -f lavfi -i "
        "sine=duration=2 " +
        std::string(c.options) + " '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ScannedFile file;
    file.path = path;
    file.name = c.name;
    // substr(1) drops the leading dot of path.extension(); every name here has an extension.
    file.extension = to_lower(path.extension().string().substr(1));
    // The real size is taken after ffmpeg wrote the file.
    file.size = std::filesystem::file_size(path);
    expect_verdict(classify_file(file, all_on()), c.expected, c.name);
  }
}

// Camera raw files are TIFF inside; they are confirmed, not flagged as
// misnamed TIFF images (which would hold them back from automatic runs).
TEST_F(ClassifyFileTest, RawFilesWithTiffContentAreConfirmed) {
  // Raw extensions that hold TIFF bytes get subcategory "RAW" and no mismatch.
  for (const char* name : {"landscape.nef", "landscape.arw", "landscape.dng", "landscape.pef", "landscape.srw"}) {
    // "landscape." is 10 characters long, so the substring is the bare extension, such as "nef".
    const std::string ext = std::string(name).substr(10);
    expect_verdict(classify_file(scanned(dir_, name, kTiff), all_on()),
                   verdict("images", "RAW", std::min(0.78f + 0.16f, 0.96f),
                           {"Extension ." + ext, "File signature confirms the type"}, "image/tiff"),
                   name);
  }
  // A picture that is no raw file keeps being flagged.
  EXPECT_EQ(classify_file(scanned(dir_, "landscape.png", kTiff), all_on()).extension_mismatch, "tif");
}

// Compared with all_on, notes.xyz loses "XYZ", photo.jpg stays at 0.94 without the "photo" bonus,
// and invoice_2024.txt keeps only the text bonus at 0.88.
TEST_F(ClassifyFileTest, WithoutSubcategoriesNoNameOrContentRuleRuns) {
  ClassifyOptions options = all_on();
  options.use_subcategories = false;
  const Case kCases[] = {
      {"notes.xyz", "words", verdict("other", std::nullopt, 0.25f, {"Unknown extension .xyz"})},
      {"photo.jpg", kJpeg,
       verdict("images", std::nullopt, std::min(0.78f + 0.16f, 0.96f),
               {"Extension .jpg", "File signature confirms the type"}, "image/jpeg")},
      {"Show.S01E02.mkv", kMatroska,
       verdict("videos", std::nullopt, std::min(0.78f + 0.16f, 0.96f),
               {"Extension .mkv", "File signature confirms the type"}, "video/x-matroska")},
      {"invoice_2024.txt", "This agreement is made between us.",
       verdict("documents", std::nullopt, 0.78f + 0.1f, {"Extension .txt", "Valid text content confirms format"})},
      {"README", "Read me",
       verdict("other", std::nullopt, 0.92f, {"File has no extension", "Recognized project documentation file"})},
  };
  for (const Case& c : kCases)
    expect_verdict(classify_file(scanned(dir_, c.name, c.content), options), c.expected, c.name);
}

TEST_F(ClassifyFileTest, WithoutReadingContentTextIsNeitherValidatedNorSearched) {
  ClassifyOptions options = all_on();
  options.read_content = false;
  expect_verdict(classify_file(scanned(dir_, "notes.txt", "milk"), options),
                 verdict("documents", "Text", 0.78f, {"Extension .txt"}), "notes.txt");
  expect_verdict(classify_file(scanned(dir_, "invoice_2024.txt", "This agreement is made."), options),
                 verdict("documents", "Invoices", 0.78f + 0.18f, {"Extension .txt", "Filename contains \"invoice\""}),
                 "invoice_2024.txt");
  // The signature is read all the same.
  EXPECT_EQ(classify_file(scanned(dir_, "holiday.jpg", kJpeg), options).detected_mime, "image/jpeg");
}

TEST_F(ClassifyFileTest, AnUnreadableFileIsClassifiedByItsName) {
  // Collects log events so the test can count those emitted by the two failing classifications.
  log::ScopedCapture capture;
  const ScannedFile photo = scanned(dir_, "photo.jpg", kJpeg);
  FaultyFileSystem fs;
  // Only opens of this one path fail with EACCES, so the result is the name-only verdict: 0.78 +
  // 0.15 = 0.93.
  fs.fail_matching(
      FsOp::kOpen, [&](const std::filesystem::path& p) { return p == photo.path; }, EACCES);
  expect_verdict(classify_file(photo, all_on(), fs),
                 verdict("images", "Photos", 0.78f + 0.15f, {"Extension .jpg", "Filename contains \"photo\""}),
                 "photo");

  const ScannedFile notes = scanned(dir_, "notes.txt", "milk");
  FaultyFileSystem failing_reads;
  // Only the first pread fails, which loses the signature, yet the expectation keeps the text
  // bonus of 0.88.
  failing_reads.fail_nth(FsOp::kPread, 1, EIO);
  expect_verdict(classify_file(notes, all_on(), failing_reads),
                 verdict("documents", "Text", 0.78f + 0.1f, {"Extension .txt", "Valid text content confirms format"}),
                 "notes");

  // The events come in call order: the photo's open failure first, then the notes' read error.
  const auto events = capture.with_message("failed to read file signature");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, log::Level::kDebug);
  EXPECT_EQ(events[0].target, "quorvane_lib::classifier::content");
  EXPECT_EQ(events[0].field_value("path"), photo.path);
  // Expected message text produced for the EIO code.
  EXPECT_EQ(events[1].field_value("error"), "Input/output error (os error 5)");
}

// The look past the first 8 KiB costs a few reads, and a read that fails
// there leaves the verdict the first 8 KiB gave, without an event.
TEST_F(ClassifyFileTest, LooksFurtherInWithAFewReads) {
  using namespace fixtures;
  // Asserted empty at the end: these later-read failures must log nothing.
  log::ScopedCapture capture;
  // The 3,000,000-byte mdat places the moov box far beyond the first read.
  const ScannedFile film = scanned(dir_, "film.mp4",
                                   ftyp("isom", "isomiso2avc1mp41") + box("mdat", padded("", 3'000'000)) +
                                       moov(trak("soun", 50'000) + trak("vide")));
  const ScannedFile letter =
      scanned(dir_, "letter.docx", zip_file({"word/document.xml", "word/media/a.png", "[Content_Types].xml"}, 90'000));
  struct ReadCase {
    const ScannedFile* file;
    // The 1-based index of the pread that fails with EIO.
    int failing_read;  // 0: none
    const char* mime;
    // An upper bound on pread calls, so the look further in stays bounded.
    int most_reads;
  };
  // When the second read fails, film.mp4 falls back to the generic "application/mp4" and the docx
  // to "application/zip". Both keep their category and no mismatch.
  const ReadCase kCases[] = {
      {&film, 0, "video/mp4", 4},
      {&film, 2, "application/mp4", 2},
      {&letter, 0, "application/vnd.openxmlformats-officedocument.wordprocessingml.document", 3},
      {&letter, 2, "application/zip", 2},
  };
  for (const ReadCase& c : kCases) {
    FaultyFileSystem fs;
    if (c.failing_read != 0) fs.fail_nth(FsOp::kPread, c.failing_read, EIO);
    const Classification got = classify_file(*c.file, all_on(), fs);
    const std::string label = c.file->name + " failing read " + std::to_string(c.failing_read);
    EXPECT_EQ(got.detected_mime, c.mime) << label;
    EXPECT_EQ(got.category_id, c.file == &film ? "videos" : "documents") << label;
    EXPECT_FALSE(got.extension_mismatch) << label;
    EXPECT_LE(fs.calls(FsOp::kPread), c.most_reads) << label;
  }
  EXPECT_TRUE(capture.events().empty());
}

// The signature, the text check and the content rules share one open file.
TEST_F(ClassifyFileTest, OpensEachFileOnce) {
  // At over 12,000 bytes the text is longer than the 8 KiB head and shorter than the 16384 sample,
  // so the text needs one more read.
  const std::string long_text = "Invoice number 42. " + std::string(12'000, 'x') + " total due";
  struct OpenCase {
    const char* name;
    std::string content;
    int most_reads;
  };
  // Empty files need no read at all. The ZIP may take up to 4 reads for its structure; the other
  // files need 1 or 2.
  const OpenCase kCases[] = {
      {"notes.txt", "This invoice is due on Friday.", 1},
      {"long.txt", long_text, 2},
      {"empty.txt", "", 0},
      {"empty.pdf", "", 0},
      {"fake.pdf", "no header here", 1},
      {"holiday.jpg", kJpeg, 1},
      {"archive.zip", kZip, 4},
      {"data.bin", std::string(20'000, '\x01'), 1},
  };
  for (const OpenCase& c : kCases) {
    const ScannedFile file = scanned(dir_, c.name, c.content);
    FaultyFileSystem fs;
    const Classification got = classify_file(file, all_on(), fs);
    // The verdict under the counting file system must equal the one under the real one.
    // FaultyFileSystem injects nothing here and only counts.
    expect_verdict(got, classify_file(file, all_on()), c.name);
    // Exactly one open per file, whichever checks run.
    EXPECT_EQ(fs.calls(FsOp::kOpen), 1) << c.name;
    EXPECT_LE(fs.calls(FsOp::kPread) + fs.calls(FsOp::kRead), c.most_reads) << c.name;
  }
}

TEST_F(ClassifyFileTest, AFifoIsNeverWaitedOn) {
  log::ScopedCapture capture;
  ScannedFile fifo;
  fifo.path = dir_ / "photo.jpg";
  fifo.name = "photo.jpg";
  fifo.extension = "jpg";
  // A FIFO with an image name; opening it for reading would block with no writer present.
  ASSERT_EQ(::mkfifo(fifo.path.c_str(), 0600), 0);
  // A blocking open would wait for a writer forever.
  expect_verdict(classify_file(fifo, all_on()),
                 verdict("images", "Photos", 0.78f + 0.15f, {"Extension .jpg", "Filename contains \"photo\""}), "fifo");
  // Exactly one event is expected from the image-named FIFO, carrying the error "not a regular
  // file".
  const auto events = capture.with_message("failed to read file signature");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field_value("error"), "not a regular file");

  // Text-like names try the sample readers too, which refuse it as well.
  fifo.path = dir_ / "notes.txt";
  fifo.name = "notes.txt";
  fifo.extension = "txt";
  ASSERT_EQ(::mkfifo(fifo.path.c_str(), 0600), 0);
  expect_verdict(classify_file(fifo, all_on()), verdict("documents", "Text", 0.78f, {"Extension .txt"}), "fifo");
}

}  // namespace
}  // namespace ordanex
