#pragma once
// What the undos of earlier sessions took home: a file a later session
// found gone from where it took it may have gone home with the session
// that put it there.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fs/file_system.hpp"
#include "storage/session_journal.hpp"
#include "undo/places.hpp"

namespace ordanex {

// The sessions created before one session (or at the same instant), read at the first question,
// once (each journal's head tells its session; only earlier ones are read
// whole). Only their entries an undo marked restored count: their files are
// back at their sources, taken from their destinations (not a copy's, whose
// undo removes it) or from where the entry says it took them
// (JournalEntry::restored_from). Journals that cannot be read are passed over. Not
// thread-safe; one undo uses it.
class EarlierReturns {
 public:
  EarlierReturns(std::filesystem::path sessions_dir, SessionMeta session, FileSystem& fs);

  struct Return {
    SessionMeta session;         // whose undo took it home
    std::filesystem::path home;  // that entry's source, where it went
    // That entry: what it took from its source, where its journal says,
    // an undo older still may have taken on home from there since.
    JournalEntry entry;
  };
  // The earlier session whose undo took home the file that the later entry
  // `by` took from `place` (places compared where their folders really
  // lead): an entry of it marked restored that left that very file there
  // (its inode, and its birth time where both are known; on a disk that
  // numbers its files anew, the size, time and content digest where both
  // entries noted them, or, for a file an undo fetched from elsewhere, the
  // place and the bytes: what went home holds what `by` left). The newest
  // such session; none when there is none.
  std::optional<Return> took_home(const std::filesystem::path& place, const JournalEntry& by);
  // The earlier session whose undo removed the copy that the later entry
  // `by` took from `place`, where that copy stood: an entry of it marked
  // restored that made that very copy there (known as above). `home` is the
  // copy's source, which holds what the copy held while it was not changed
  // since. The newest such session; none when there is none.
  std::optional<Return> removed_copy(const std::filesystem::path& place, const JournalEntry& by);

 private:
  void load();

  std::filesystem::path sessions_dir_;
  SessionMeta session_;
  FileSystem& fs_;
  Places places_{fs_};
  std::unordered_map<std::string, bool> anew_folders_;  // numbers_files_anew, by folder
  bool loaded_ = false;
  std::vector<SessionMeta> sessions_;  // oldest first
  struct Returned {
    std::size_t session;  // index into sessions_
    std::uint64_t inode;  // of the file it took home from the place
    std::optional<std::int64_t> born_ns;
    bool left_at_place;  // the file it left at its destination, the place indexed (not where it took it from)
    JournalEntry entry;
  };
  using Index = std::unordered_multimap<std::string, Returned>;
  std::optional<Return> newest_at(const Index& index, const std::filesystem::path& place, const JournalEntry& by);
  // The restored entries, by the place their destination leads to.
  Index returned_;
  // The restored copies (their undo removed them), by the same places.
  Index removed_copies_;
};

}  // namespace ordanex
