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
  // sessions that moved it on, each later than the one before; the last of
  // them is given while the file stands where that one put it. None when no
  // later session moved a file away from `path`, or when the file is gone
  // from the end of the chain (deleted, or moved away by hand). A journal
  // that cannot be read is passed over.
  std::optional<SessionMeta> session_holding(const std::filesystem::path& path);

  // The session to undo first so that the file `session` left at `path`
  // comes back there when a later session set it aside under a backup name
  // to put its own file there (an overwrite): that session while the backup
  // stands, else the last of the later sessions that moved the backup on,
  // as above. None when no later session replaced the file at `path`, or
  // when the backup is gone.
  std::optional<SessionMeta> session_replacing(const std::filesystem::path& path);

 private:
  struct Move {
    std::size_t session;  // index into sessions_
    std::string destination;
  };
  void load();
  // The earliest move in `moves` away from `path` by a session later than
  // `after` (any, when none).
  static const Move* first_after(const std::multimap<std::string, Move>& moves, const std::string& path,
                                 std::optional<std::size_t> after);
  // From the file `holder` left at `at`, on through the later sessions.
  std::optional<SessionMeta> follow(std::size_t holder, std::string at);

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
