#pragma once
// What the sessions recorded after one session did with the places it left
// files at: a file they put there, or one they moved on from there.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fs/file_system.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// The sessions recorded after one session, not yet reverted: the files they
// put in place, and the files they moved away (rename, copyDelete,
// overwrite; a copy leaves its file where it was). What an undo asks before
// it touches a path its session left a file at. The journals are read at
// the first question, once: each journal's head tells its session, and only
// the journals of later sessions are read whole. Entries an earlier undo
// already marked (JournalEntry::undone), and journals that cannot be read,
// are passed over. Not thread-safe; one undo uses it.
class LaterSessions {
 public:
  LaterSessions(std::filesystem::path sessions_dir, SessionMeta session, FileSystem& fs);

  // The newest session, created after `session`, that put a file at
  // `destination` and has not undone it: the file there is that session's,
  // not to be touched by the undo of `session` until that one is undone.
  std::optional<SessionMeta> session_claiming(const std::string& destination);

  // The session to undo first so that the file `session` left at `path`
  // comes back there: the file is followed from `path` through the later
  // sessions that moved a file on, each step to a session later than the
  // one before; the session whose move put a file that still stands ends
  // the chain and is given. Where several later sessions moved a file away
  // from one path (a file put back by hand, then moved again), each is
  // followed, the newest first. None when no later session moved a file
  // away from `path`, or when every chain ends with its file gone (deleted,
  // or moved away by hand).
  std::optional<SessionMeta> session_holding(const std::filesystem::path& path);

  // The session to undo first so that the file `session` left at `path`
  // comes back there when a later session set it aside under a backup name
  // to put its own file there (an overwrite): that session while the backup
  // stands, else the session at the end of the backup's chain, as above.
  // Several overwrites of `path` are tried the newest first. None when no
  // later session replaced the file at `path`, or when every backup is gone.
  std::optional<SessionMeta> session_replacing(const std::filesystem::path& path);

 private:
  struct Move {
    std::size_t session;  // index into sessions_
    std::string_view destination;
  };
  void load();
  // Indexes the moves and overwrites of the later sessions, at the first
  // question about them (an undo of plain files asks none).
  void index_moves();
  // The moves in `moves` away from `path` by sessions later than `after`
  // (any, when none), oldest first.
  static std::vector<const Move*> moves_after(const std::multimap<std::string_view, Move>& moves, std::string_view path,
                                              std::optional<std::size_t> after);
  // The session of the first chain, starting with the last of `starts` and
  // taking the newest move first at each step, whose file stands.
  std::optional<SessionMeta> follow(std::vector<const Move*> starts);

  std::filesystem::path sessions_dir_;
  SessionMeta session_;
  FileSystem& fs_;
  bool loaded_ = false;
  bool moves_indexed_ = false;
  std::vector<SessionMeta> sessions_;               // oldest first
  std::vector<std::vector<JournalEntry>> entries_;  // of each session, those no undo marked
  // The maps below hold views into entries_.
  std::multimap<std::string_view, Move> moves_;  // by the path the file was moved from
  // Overwrites: by the path whose file was set aside, to its backup.
  std::multimap<std::string_view, Move> set_aside_;
  // By destination, the newest session created strictly after `session_`
  // that put a file there (one of the same instant cannot be told later).
  std::unordered_map<std::string_view, std::size_t> claims_;
};

}  // namespace ordanex
