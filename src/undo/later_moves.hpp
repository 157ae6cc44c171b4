#pragma once
// Following a file that later sessions moved on from where a session left it.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// The sessions recorded after one session, not yet reverted, and the files
// they moved away (rename, copyDelete, overwrite; a copy leaves its file
// where it was): what an undo asks when a file its session left somewhere
// is no longer there. The journals are read at the first question, once.
// Not thread-safe; one undo's check uses it.
class LaterMoves {
 public:
  LaterMoves(std::filesystem::path sessions_dir, SessionMeta session, FileSystem& fs);

  // The session to undo first so that the file `session` left at `path`
  // comes back there: the file is followed from `path` through the later
  // sessions that moved a file on, each step to a session later than the
  // one before; the session whose move put a file that still stands ends
  // the chain and is given. Where several later sessions moved a file away
  // from one path (a file put back by hand, then moved again), each is
  // followed, the newest first. None when no later session moved a file
  // away from `path`, or when every chain ends with its file gone (deleted,
  // or moved away by hand). Entries an earlier undo already put back, and a
  // journal that cannot be read, are passed over.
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
    std::string destination;
  };
  void load();
  // The moves in `moves` away from `path` by sessions later than `after`
  // (any, when none), oldest first.
  static std::vector<const Move*> moves_after(const std::multimap<std::string, Move>& moves, const std::string& path,
                                              std::optional<std::size_t> after);
  // The session of the first chain, starting with the last of `starts` and
  // taking the newest move first at each step, whose file stands.
  std::optional<SessionMeta> follow(std::vector<const Move*> starts);

  std::filesystem::path sessions_dir_;
  SessionMeta session_;
  FileSystem& fs_;
  bool loaded_ = false;
  std::vector<SessionMeta> sessions_;       // oldest first
  std::multimap<std::string, Move> moves_;  // by the path the file was moved from
  // Overwrites: by the path whose file was set aside, to its backup.
  std::multimap<std::string, Move> set_aside_;
};

}  // namespace ordanex
