#pragma once
// What the sessions recorded after one session did with the places it left
// files at: a file they put there, or one they moved on from there.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fs/file_system.hpp"
#include "storage/session_journal.hpp"
#include "undo/places.hpp"

namespace ordanex {

// Whether session `a` was created before `b`: creation times as instants
// (their offsets may differ, a summer time between them); a text that does
// not parse is compared byte for byte, as the session list sorts. Pure.
bool created_before(const SessionMeta& a, const SessionMeta& b);

// The sessions recorded after one session: the files they put in place,
// and the files they moved away (rename, copyDelete, overwrite; a copy
// leaves its file where it was). What an undo asks before it touches a path
// its session left a file at. The journals are read at the first question,
// once: each journal's head tells its session, and only the journals of
// later sessions are read whole. Entries an earlier undo already marked
// (JournalEntry::undone), and journals that cannot be read, are passed over.
// Reverted sessions count only for the files their journals know by inode
// (one their undo could not move back may still stand; an undo marks the
// entries it brought back). Not thread-safe;
// one undo uses it.
class LaterSessions {
 public:
  LaterSessions(std::filesystem::path sessions_dir, SessionMeta session, FileSystem& fs);

  // The newest session, created after `session`, whose file stands where
  // `entry` (of `session`) left its own, `here` being what stands there (a
  // link not followed; none when nothing does): the file there is that
  // session's, not to be touched by the undo of `session`. A file is known
  // by the inode its journal recorded and, where both sides know one, its
  // birth time (a freed inode number handed to a new file fakes nothing).
  // Places are compared where they really lead, however either session
  // spelled them (links, doubled slashes, "." and ".."). A session owns the
  // file at the place:
  //  - when its journal knows that very file at the same place, also when
  //    that session was since reverted (its undo failed that entry), unless
  //    the session is reverted and the file is `entry`'s own: proved by a
  //    birth time, or, where none tells, taken by that session from a place
  //    of `entry`'s chain (whereabouts): the newest record of a file put
  //    there from elsewhere holds it, a freed inode number handed on;
  //  - else, when it is not reverted and put a file at the same place that
  //    its undo would take whatever it is now: an entry that does not know
  //    its file (an older journal), or a move (not a copy, whose undo takes
  //    only the copy it knows) whose file was replaced, unless the file
  //    standing there is `entry`'s own: the user put it back.
  std::optional<SessionMeta> session_claiming(const JournalEntry& entry, const std::optional<EntryStatus>& here);

  // Where the file `entry` (of `session`) left at its destination lies now
  // when later sessions moved it on (a deorganize, a later run) or set it
  // aside under a backup name (an overwrite): the place the newest of them
  // put it, while the file standing there is the one `entry` recorded (its
  // inode, and its birth time where both are known), with that session.
  // A later move carries the file only from a place it was at: its
  // destination, or where an earlier move of the chain put it (places
  // compared where they lead); an overwrite sets it aside only at such a
  // place. A place that another later entry put a file at since holds that
  // file: neither it nor a move from it counts. Where no birth time tells
  // the file, the chain of places is the proof: a freed inode number handed
  // to a file elsewhere fakes nothing.
  // When the file is at none of those places, the newest place of the chain
  // still counts while something stands there and the session that put it
  // there is not reverted (its undo brings that back: the user may have
  // saved the file anew there), with `recorded` false.
  // None when `entry` does not know its file, or when no chain leads to a
  // place that holds it (removed, or moved away by hand).
  struct Whereabouts {
    SessionMeta session;  // whose move or overwrite put it there
    std::filesystem::path path;
    bool set_aside = false;  // under a backup name
    EntryStatus found;       // what was found there
    bool recorded = true;    // what stands there is the file `entry` recorded
  };
  // A later step carries the file on when it took the very file the chain
  // had at its source (JournalEntry::taken_file: the inode, and the birth
  // time where both are known), so a move by copy and delete to another
  // file system carries it too, under its new inode.
  std::optional<Whereabouts> whereabouts(const JournalEntry& entry);

  // Whether a later step of the chain of places of the file `entry` left
  // (see whereabouts) took it away from the destination and none put it
  // back there since: whatever stands there now is not that file, whatever
  // its inode number (a freed number handed to a new file), where no birth
  // time tells.
  bool moved_away_since(const JournalEntry& entry);

  // Whether `here`, standing at the destination of `entry` (of `session`),
  // is the file `entry` left there: on a disk that numbers its files anew
  // at each mount, a regular file of the size and modification time the
  // entry recorded (and the content, where its digest was recorded);
  // elsewhere the recorded inode and birth time.
  bool is_left_file(const JournalEntry& entry, const EntryStatus& here);

  // Whether is_left_file proves `here` the entry's own by more than its
  // inode number (which a freed number handed to another file fakes): by a
  // birth time both sides know, or on a disk that numbers its files anew by
  // its size and time (and content). Whoever put it back there, it is the
  // entry's own, whatever later steps took from that place.
  bool proves_left_file(const JournalEntry& entry, const EntryStatus& here);

  // Whether `here`, standing at the destination of `entry`, is the copy of
  // the file `entry` left there that a later session's undo put back: that
  // session moved the file on by copy and delete (to another disk), the
  // file it took proven `entry`'s own as is_left_file proves it (its number
  // and birth time where numbers hold), whoever had put it back there
  // before; its undo gave the copy a new number, so the copy is known by the
  // size and modification time the step recorded of what it carried (a copy
  // keeps the time), and by its bytes where the step read them. Not where a
  // step took a file from there since.
  bool returned_anew(const JournalEntry& entry, const EntryStatus& here);

  // Whether `here` is `entry`'s own file: is_left_file, or returned_anew.
  bool is_own_file(const JournalEntry& entry, const EntryStatus& here) {
    return is_left_file(entry, here) || returned_anew(entry, here);
  }

  // The newest step of a later session, not undone, that took a file from
  // one of the places of the file `entry` left (its destination, and where
  // later steps carried that file on, as whereabouts follows it), whatever
  // file it took there (an edit saved anew by an editor, a file a disk
  // numbered anew, an older journal's move by copy and delete). While
  // nothing stands at the destination (`destination_empty`), the steps
  // proven to have carried its very file on are passed over (they tell
  // where it went: whereabouts), and a copy counts, only from the
  // destination: its original went since. None when no later step took
  // anything from those places.
  struct StepFrom {
    SessionMeta session;  // reverted ones too: their undo failed this step
    std::filesystem::path from;
    std::filesystem::path to;  // where it put what it took
    bool copied = false;
  };
  std::optional<StepFrom> step_from_places(const JournalEntry& entry, bool destination_empty);

  // Whether a later session's move by copy and delete took the very file
  // `entry` left from its destination (where an older journal does not say
  // what it took: a file from that place), and that session's undo brought
  // it back there: as a copy, under another inode. Or a later session copied
  // that very file, it went from there since, and that session's undo put
  // its copy there in its stead.
  bool brought_back_anew(const JournalEntry& entry);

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
  // A file a later session left somewhere, known by its inode.
  struct Left {
    std::size_t session;  // index into sessions_
    const JournalEntry* entry;
  };
  // Where the chain of places of a file put somewhere reached, with the file
  // it is there.
  struct Reach {
    std::optional<std::size_t> session;  // none: the session being undone
    std::uint64_t inode = 0;
    std::optional<std::int64_t> born_ns;
    // Its size and modification time, where recorded; on a disk that
    // numbers its files anew (`anew`), the file is known by these instead.
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> modified_ns;
    bool anew = false;
    // The digest of its content, where the step that put it there read
    // every byte (JournalEntry::destination_digest).
    std::optional<std::string> digest;
  };
  // The file `by` left at its destination, put there by `session`.
  Reach reach_of(std::optional<std::size_t> session, const JournalEntry& by, std::uint64_t inode);
  // Whether `there`, standing at `at`, is the file `file` describes: on a
  // disk that numbers its files anew, by its size and time, and by its
  // content (read once) where a digest of it was recorded.
  bool holds(const std::filesystem::path& at, const EntryStatus& there, const Reach& file);
  // Whether the later step `by` took the file `from` describes from its place.
  static bool took(const JournalEntry& by, const Reach& from);
  // Whether the folder of `path` lies on a disk that numbers its files anew
  // (numbers_files_anew, asked once per folder).
  bool numbered_anew(const std::string& path);
  // Indexes every entry of the sessions created after this one by the place
  // it took a file from.
  void index_departures();
  // A place a later step put the file at (or set it aside at).
  struct Link {
    std::size_t session;
    const JournalEntry* by;
    std::string_view path;
    bool set_aside;
    Reach file;  // the file it is there
  };
  struct Chain {
    std::vector<Link> links;
    std::unordered_map<std::string_view, Reach> reached;  // by place, its destination's too
    std::unordered_set<const JournalEntry*> entries;      // of `links`
  };
  // The chain of places of the file `entry` left, `own` being its inode.
  Chain chain_of(const JournalEntry& entry, std::uint64_t own);
  // Whether `path` is a place the chain of `entry`'s file reached.
  bool reached_by_chain(const JournalEntry& entry, std::string_view path);
  void load();
  // Indexes the moves and overwrites of the later sessions, at the first
  // question about them (an undo of plain files asks none).
  void index_moves();
  // Indexes the destinations of the later entries whose journals know the
  // inode they left, at the first question about them: an entry whose own
  // file stands in its place asks none.
  void index_known_claims();
  // The place `path` spells (Places::of).
  const std::string& place_of(std::string_view path);
  // Indexes the later overwrites by the name of the file they set aside.
  void index_set_asides();
  // Indexes every entry of the sessions created after this one by the place
  // it put a file at, at the first question about a file moved on.
  void index_arrivals();
  // Whether an entry of a session after `after` (any, when none) and before
  // `before` (any, when none), not one of `chain`, put a file at `place`:
  // what stands there since is that file.
  bool put_there_since(std::string_view place, std::optional<std::size_t> after, std::optional<std::size_t> before,
                       const std::unordered_set<const JournalEntry*>& chain) const;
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
  std::vector<SessionMeta> sessions_;               // oldest first, reverted ones too
  std::vector<std::vector<JournalEntry>> entries_;  // of each session, those no undo marked
  // Of each session, the overwrites an undo marked kBackupReturned.
  std::vector<std::vector<JournalEntry>> returned_;
  // The moves by copy and delete of those sessions that an undo brought
  // back, and their copies an undo put at their sources.
  struct BroughtBack {
    std::size_t session;  // index into sessions_
    JournalEntry entry;
  };
  std::vector<BroughtBack> brought_back_;
  // The maps below hold views into entries_.
  std::multimap<std::string_view, Move> moves_;  // by the path the file was moved from
  // Overwrites: by the path whose file was set aside, to its backup.
  std::multimap<std::string_view, Move> set_aside_;
  // By destination, the newest session created strictly after `session_`,
  // not reverted, that put a file there (one of the same instant cannot be
  // told later): of the entries that do not know the inode they left, and
  // of those that do.
  // Both keyed by place (place_of).
  std::unordered_map<std::string, std::size_t> unknown_claims_;
  std::unordered_map<std::string, std::size_t> known_claims_;
  bool known_claims_indexed_ = false;
  Places places_{fs_};
  // The later overwrites, by the name of the file they set aside.
  std::unordered_multimap<std::string, Left> set_aside_by_name_;
  bool set_asides_indexed_ = false;
  // Every entry of the sessions created after this one, by the place it put
  // a file at (place_of; views into places_).
  std::unordered_multimap<std::string_view, Left> arrivals_;
  bool arrivals_indexed_ = false;
  // The same, by the place it took a file from.
  std::unordered_multimap<std::string_view, Left> departures_;
  bool departures_indexed_ = false;
  std::unordered_map<std::string, bool> anew_folders_;  // numbers_files_anew, by folder
  // By the inode of the file left at the destination, the entries of the
  // sessions created strictly after `session_` that know it.
  std::unordered_multimap<std::uint64_t, Left> left_;
  // By the inode of the file it took, the moves by copy and delete of those
  // sessions that know it.
  std::unordered_multimap<std::uint64_t, Left> taken_elsewhere_;
};

}  // namespace ordanex
