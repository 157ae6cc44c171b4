#include "executor/transfer_intent.hpp"

#include <cerrno>

#include "executor/journal_checkpoint.hpp"
#include "fs/durable_copy.hpp"
#include "fs/read_file.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kForwardMark = "> ";
constexpr std::string_view kUndoMark = "< ";

// Removes every hidden partial copy on its way to `to`.
void remove_partial_copies(const std::filesystem::path& to, FileSystem& fs) {
  const std::filesystem::path folder = to.parent_path();
  auto names = fs.list_dir(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    if (is_partial_copy_of(name, to)) (void)fs.unlink(folder / name);
  }
}

// Only "no such file" counts as absent: a path that cannot be examined is
// taken as present, so a file is never declared gone on a doubt.
bool present(const std::filesystem::path& path, FileSystem& fs) {
  auto info = fs.lstat(path);
  return info || (info.error() != ENOENT && info.error() != ENOTDIR);
}

bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b, FileSystem& fs) {
  auto same = same_file_content(a, b, fs);
  return same && *same;
}

}  // namespace

std::string intent_line(const SessionMeta& meta, const TransferIntent& intent) {
  std::string line(intent.undo ? kUndoMark : kForwardMark);
  append_compact_journal(line, meta, std::span(&intent.entry, 1), intent.created_dirs);
  line.push_back('\n');
  return line;
}

std::optional<LoggedIntent> parse_intent_line(std::string_view line) {
  const bool undo = line.starts_with(kUndoMark);
  if (!undo && !line.starts_with(kForwardMark)) return std::nullopt;
  line.remove_prefix(kForwardMark.size());
  auto journal = parse_session_journal(line);
  if (!journal || journal->entries.size() != 1) return std::nullopt;
  return LoggedIntent{std::move(journal->meta),
                      TransferIntent{std::move(journal->entries.front()), undo, std::move(journal->created_dirs)}};
}

std::optional<JournalEntry> settle_intent(const TransferIntent& intent, FileSystem& fs) {
  const JournalEntry& entry = intent.entry;
  const std::filesystem::path source(entry.source_path);
  const std::filesystem::path destination(entry.destination_path);
  if (!source.is_absolute() || !destination.is_absolute()) return std::nullopt;
  if (intent.undo) {
    remove_partial_copies(source, fs);
    // The destination still stands, so the copy at the source is the undo's
    // own and goes; a vault file cannot be compared without its password,
    // so both stay for the next undo to sort out.
    if (!entry.encrypted && present(destination, fs) && present(source, fs) && same_bytes(destination, source, fs)) {
      (void)fs.unlink(source);
    }
    return std::nullopt;
  }
  remove_partial_copies(destination, fs);
  if (!present(destination, fs)) return std::nullopt;
  const bool source_stands = present(source, fs);
  if (!source_stands) {
    if (entry.kind == TransferKind::kCopy) return std::nullopt;  // the source went some other way
    return entry;
  }
  if (!entry.encrypted && !same_bytes(source, destination, fs)) return std::nullopt;
  JournalEntry copied = entry;
  copied.kind = TransferKind::kCopy;
  return copied;
}

}  // namespace ordanex
