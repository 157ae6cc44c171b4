/*
 * Decides one file's category, subcategory, confidence and reasons in a fixed sequence of numbered
 * steps. The extension gives a first guess, a signature sniffed from the content confirms,
 * corrects or replaces it, and keyword rules on the name and then the content refine the
 * subcategory. Confidence starts from a base value, each later step raises it up to its own cap,
 * and the last step clamps it into 0.1 to 0.99. Content is reached through one LazyContentText
 * shared by all steps, and each step that changes the verdict appends a reason, so the reasons
 * read in step order.
 */
#include "classifier/classify_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "classifier/content_log.hpp"
#include "classifier/content_text.hpp"
#include "classifier/extension_lookup.hpp"
#include "classifier/keyword_match.hpp"
#include "classifier/keyword_rules.hpp"
#include "classifier/mime_categories.hpp"
#include "classifier/name_patterns.hpp"
#include "classifier/signature_sniffer.hpp"
#include "fs/read_file.hpp"

namespace ordanex {
namespace {

// Base confidence for an extension in the table; an unknown or missing extension starts at 0.25,
// and a project documentation name at 0.92.
constexpr float kKnownExtension = 0.78f;
constexpr float kUnknownExtension = 0.25f;
constexpr float kProjectDoc = 0.92f;
// Worked example: a known extension confirmed by its signature goes from 0.78 to 0.78 + 0.16 =
// 0.94, under the 0.96 cap, while a project doc at 0.92 stops at 0.96.
constexpr float kSignatureBonus = 0.16f;
constexpr float kSignatureCap = 0.96f;
constexpr float kSignatureAlone = 0.85f;
constexpr float kSignatureContradicts = 0.8f;
// Text validation reads up to this many bytes; a known text file then goes from 0.78 to 0.88,
// under the 0.92 cap.
constexpr std::uint64_t kValidationBytes = 1024;
constexpr float kValidationBonus = 0.1f;
constexpr float kValidationCap = 0.92f;
constexpr float kFilenameRuleCap = 0.98f;
constexpr float kTvBonus = 0.16f;
constexpr float kTvCap = 0.98f;
// Content rules look only at this many code points from the start of the text.
constexpr std::size_t kContentChars = 6000;
constexpr float kContentRuleCap = 0.99f;
constexpr float kLowest = 0.1f;
constexpr float kHighest = 0.99f;

// Extensions whose text is markup about a document rather than its words.
constexpr std::string_view kNoContentRules[] = {"md", "rst", "tex", "bib", "adoc", "markdown"};

// Files in these categories get a mismatch reason even when the signature agrees on the category
// but shows a different format.
bool is_media_category(std::string_view category) {
  return category == "images" || category == "videos" || category == "audio";
}

bool skips_content_rules(std::string_view extension) {
  return std::ranges::find(kNoContentRules, extension) != std::end(kNoContentRules);
}

void log_unreadable(const ScannedFile& file, const AppError& error) {
  log::debug(kContentLogTarget, "failed to read file signature",
             {log::field("path", file.path), log::field("error", content_error_text(error))});
}

// The format the file's content shows: its first 8 KiB, and for the few
// containers that need it a bounded look further in. Nothing (with a DEBUG
// event) when it cannot be opened as a regular file or read.
std::optional<SniffedFormat> sniff_content(const ScannedFile& file, LazyContentText& content, FileSystem& fs) {
  // If the head cannot be read, a debug event is logged and no signature is returned, so the file
  // is classified on its name alone.
  const Result<FileHead>& head = content.head();
  if (!head) {
    log_unreadable(file, head.error());
    return std::nullopt;
  }
  const ReadOnlyFile& opened = head->file;
  // The sniffer gets the head bytes plus a callback for ranges further in. A negative st_size
  // counts as 0, and a failed range read yields nothing instead of an error.
  const FileBytes more{
      .size = static_cast<std::uint64_t>(std::max<off_t>(opened.info.st_size, 0)),
      .read = [&](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
        auto bytes = read_range(opened, offset, length, fs);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
      },
  };
  return sniff_file_signature(head->bytes, more);
}

// The first `count` code points of `text`.
std::string_view first_chars(std::string_view text, std::size_t count) {
  // Each code point takes at least one byte, so a text of no more bytes than count is returned
  // whole; for example, 5000 bytes when count is 6000.
  if (text.size() <= count) return text;  // never more characters than bytes
  std::size_t pos = 0;
  // The cut is made only after whole code points, stopping at count or at the end of the text.
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
  return text.substr(0, pos);
}

}  // namespace

Classification classify_file(const ScannedFile& file, const ClassifyOptions& options, FileSystem& fs) {
  // The PDF text helper is fetched only for .pdf files; every other file gets a
  // default-constructed one.
  const PdfTextHelper helper = file.extension == "pdf" ? pdf_text_helper() : PdfTextHelper{};
  LazyContentText content(file, options.content_sample_bytes, helper, fs);
  return classify_file(file, options, content, fs);
}

// This overload takes a LazyContentText from the caller, so content already read can be reused.
Classification classify_file(const ScannedFile& file, const ClassifyOptions& options, LazyContentText& content,
                             FileSystem& fs) {
  Classification result;
  const std::string& ext = file.extension;

  // 1. Extension.
  const auto by_extension = category_for_extension(ext);
  const bool known = by_extension.has_value();
  if (known) {
    result.category_id = by_extension->category_id;
    // The extension table can also supply a subcategory along with the category.
    if (by_extension->subcategory) result.subcategory = std::string(*by_extension->subcategory);
    result.reasons.push_back(fmt::format("Extension .{}", ext));
  } else if (!ext.empty()) {
    result.category_id = "other";
    result.reasons.push_back(fmt::format("Unknown extension .{}", ext));
  } else {
    result.category_id = "other";
    result.reasons.push_back("File has no extension");
  }

  // 2. Project documentation.
  const bool project_doc = is_project_doc_name(file.name);
  if (project_doc) {
    // Only these extensions get a documentation subcategory, but any project doc name still starts
    // at 0.92 and skips the filename and content rules below.
    if (ext == "md" || ext == "markdown" || ext == "rst" || ext == "adoc") {
      result.subcategory = "Markdown";
      result.reasons.push_back("Recognized project documentation file");
    } else if (ext == "txt" || ext.empty()) {
      result.subcategory = "Text";
      result.reasons.push_back("Recognized project documentation file");
    }
  }

  // 3. Starting confidence.
  float confidence = project_doc ? kProjectDoc : known ? kKnownExtension : kUnknownExtension;

  // 4. and 5. Signature.
  const std::optional<SniffedFormat> sniffed = sniff_content(file, content, fs);
  if (sniffed) {
    result.detected_mime = std::string(sniffed->mime);
    const auto mime_category = category_for_mime(sniffed->mime);
    // Written only for the few files whose content contradicts their name.
    const auto mismatch_reason = [&] { return fmt::format("Extension is .{} but content is {}", ext, sniffed->mime); };
    // The four branches are tried in order: the signature agrees, it shows the media meaning of a
    // two-meaning extension, it contradicts with a non-container format, or the extension is
    // unknown. In any other case, such as a known extension with a container format or a format
    // with no category, the verdict stays as it is and only detected_mime is recorded.
    if (known && mime_category == result.category_id) {
      confidence = std::min(confidence + kSignatureBonus, kSignatureCap);
      // Even when the categories agree, a media file whose extension does not match the sniffed
      // format gets extension_mismatch, and no confirmation reason is added.
      if (is_media_category(result.category_id) && !extensions_equivalent(ext, sniffed->extension)) {
        result.extension_mismatch = std::string(sniffed->extension);
        result.reasons.push_back(mismatch_reason());
      } else {
        result.reasons.push_back("File signature confirms the type");
      }
    } else if (known && mime_category && is_media_category(*mime_category) &&
               extensions_equivalent(ext, sniffed->extension)) {
      // An extension with two meanings whose content shows the media one
      // (".ts" is TypeScript and also a transport stream): the name is
      // right, only the table's first guess was wrong.
      result.category_id = std::string(*mime_category);
      result.subcategory.reset();
      confidence = std::min(confidence + kSignatureBonus, kSignatureCap);
      result.reasons.push_back("File signature confirms the type");
    } else if (known && mime_category && !is_container_mime(sniffed->mime)) {
      result.category_id = std::string(*mime_category);
      result.subcategory.reset();
      // Confidence is set to 0.8 here rather than raised, replacing whatever base the extension
      // gave.
      confidence = kSignatureContradicts;
      result.extension_mismatch = std::string(sniffed->extension);
      result.reasons.push_back(mismatch_reason());
    } else if (!known && mime_category) {
      result.category_id = std::string(*mime_category);
      result.subcategory.reset();
      // With no usable extension, the signature alone sets confidence to 0.85.
      confidence = kSignatureAlone;
      result.reasons.push_back(fmt::format("Detected from file signature as {}", sniffed->mime));
    }
  } else if (known && is_text_extension(ext) && options.read_content) {
    // 6. Text validation, only without a signature.
    if (content.text_sample(kValidationBytes)) {
      result.reasons.push_back("Valid text content confirms format");
      confidence = std::min(confidence + kValidationBonus, kValidationCap);
    }
  }

  // 7. Extension as subcategory.
  if (result.category_id == "other" && !ext.empty() && !result.subcategory) result.subcategory = to_upper(ext);

  // 8. Subcategories off.
  if (!options.use_subcategories) {
    // With subcategories off, even the one set from the extension is dropped, and steps 9 to 11
    // are skipped along with their confidence bonuses.
    result.subcategory.reset();
  } else {
    // 9. Filename rules.
    const std::string name = normalize_for_matching(file.name);
    // Project docs skip the filename rules so that their documentation subcategory stays in place.
    if (!project_doc) {
      // The best matching rule's weight is added up to 0.98; for example, a rule of weight 0.1 on
      // a known extension gives 0.78 + 0.1 = 0.88.
      if (auto hit = best_keyword_rule(filename_keyword_rules(), name, result.category_id)) {
        result.subcategory = std::string(hit->rule->label);
        confidence = std::min(confidence + hit->rule->weight, kFilenameRuleCap);
        result.reasons.push_back(fmt::format("Filename contains \"{}\"", hit->keyword));
      }
    }

    // 10. TV episodes.
    if (result.category_id == "videos" && has_tv_episode_pattern(name)) {
      // This runs after the filename rules, so a TV episode pattern replaces any label a filename
      // rule set.
      result.subcategory = "TV Shows";
      confidence = std::min(confidence + kTvBonus, kTvCap);
      result.reasons.push_back("Detected TV episode pattern in filename");
    }

    // 11. Content rules.
    if (!skips_content_rules(ext) && result.category_id != "code" && result.category_id != "data" &&
        options.read_content && !project_doc) {
      // This step is reached only outside markup extensions, the code and data categories, project
      // docs, and with content reading on. If the content text cannot be had, the verdict stays as
      // it is.
      if (const auto& text = content.get()) {
        // Only the first 6000 code points are normalized and matched, which bounds the cost on
        // large files.
        const std::string normalized = normalize_for_matching(first_chars(*text, kContentChars));
        if (auto hit = best_keyword_rule(content_keyword_rules(), normalized, result.category_id)) {
          result.subcategory = std::string(hit->rule->label);
          // A content match has the highest cap, 0.99, so it can outrank a filename match.
          confidence = std::min(confidence + hit->rule->weight, kContentRuleCap);
          result.reasons.push_back(fmt::format("Content mentions \"{}\"", hit->keyword));
        }
      }
    }
  }

  // 12. Result.
  result.confidence = std::min(std::max(confidence, kLowest), kHighest);
  // This step always sets is_sensitive to false.
  result.is_sensitive = false;
  return result;
}

}  // namespace ordanex
