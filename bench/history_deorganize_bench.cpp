// Timings for bench/history and bench/deorganize: the history search over
// many stored journals, and deorganize of a large nested tree against the
// bare rename loop that moves the same files.
//
//   ordanex-history-deorganize-bench journals DIR SESSIONS ENTRIES   writes the journals
//   ordanex-history-deorganize-bench search DIR QUERY                 prints hits and ms, cold and warm
//   ordanex-history-deorganize-bench tree DIR FOLDERS FILES           writes FILES files in FOLDERS nested folders
//   ordanex-history-deorganize-bench deorganize DIR SESSIONS_DIR      prints moved files and ms
//   ordanex-history-deorganize-bench renames DIR                      the same moves by renameat2 alone; prints ms

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/event_sink.hpp"
#include "deorganize/run_deorganize.hpp"
#include "storage/session_files.hpp"
#include "undo/history_search.hpp"

namespace fsys = std::filesystem;
using namespace ordanex;

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class NullSink final : public EventSink {
 public:
  Status emit(std::string_view, std::string_view) override { return {}; }
};

int journals(const fsys::path& dir, int sessions, int entries) {
  fsys::create_directories(dir);
  for (int s = 0; s < sessions; ++s) {
    SessionJournal journal;
    char id[64];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", s);
    journal.meta.id = id;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "2024-%02d-%02dT%02d:00:00+01:00", 1 + s / 28 % 12, 1 + s % 28, s % 24);
    journal.meta.created_at = stamp;
    journal.meta.roots = {"/home/user/Downloads"};
    journal.meta.output_root = "/home/user/Downloads/Organized";
    for (int e = 0; e < entries; ++e) {
      const std::string name = "photo_" + std::to_string(s) + "_" + std::to_string(e) + ".jpg";
      journal.entries.push_back(JournalEntry{"/home/user/Downloads/camera/roll " + std::to_string(e % 40) + "/" + name,
                                             "/home/user/Downloads/Organized/Images/2024/" + name,
                                             TransferKind::kRename, 123456, std::nullopt, false});
    }
    journal.meta.file_count = journal.entries.size();
    if (!save_session_journal(dir, journal)) return 1;
  }
  return 0;
}

// The first search reads every journal; the ones after it, as the user
// goes on typing, find them unchanged.
int search(const fsys::path& dir, const std::string& query) {
  std::vector<double> times;
  std::size_t hits = 0;
  for (int run = 0; run < 6; ++run) {
    const auto start = std::chrono::steady_clock::now();
    hits = search_file_history(dir, query, 80).size();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin() + 1, times.end());
  std::printf("%zu hits; first search %.1f ms, then median %.1f ms\n", hits, times[0], times[3]);
  return 0;
}

int tree(const fsys::path& dir, int folders, int files) {
  for (int i = 0; i < files; ++i) {
    const int f = i % folders;
    const fsys::path folder = dir / ("group" + std::to_string(f % 10)) / ("set" + std::to_string(f));
    if (i < folders) fsys::create_directories(folder);
    std::ofstream(folder / ("file" + std::to_string(i) + ".dat")) << i;
  }
  return 0;
}

int deorganize(const fsys::path& dir, const fsys::path& sessions) {
  NullSink sink;
  std::atomic<bool> cancel{false};
  const auto start = std::chrono::steady_clock::now();
  auto run = run_deorganize({dir}, sessions, cancel, sink);
  const double ms = ms_since(start);
  if (!run) return 1;
  std::printf("%llu moved in %.1f ms\n", static_cast<unsigned long long>(run->summary.files_moved), ms);
  return 0;
}

// The same moves by renameat2 alone, then the same folders removed by
// rmdir, deepest first: the floor of what deorganize has to do.
int renames(const fsys::path& dir) {
  std::vector<std::pair<fsys::path, fsys::path>> moves;
  std::vector<fsys::path> folders;
  for (const auto& entry : fsys::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) moves.emplace_back(entry.path(), dir / entry.path().filename());
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end(),
            [](const auto& a, const auto& b) { return a.native().size() > b.native().size(); });
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [from, to] : moves) {
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return 1;
  }
  const double moving = ms_since(start);
  for (const auto& folder : folders) rmdir(folder.c_str());
  std::printf("%zu moved in %.1f ms, %zu folders removed: %.1f ms in all\n", moves.size(), moving, folders.size(),
              ms_since(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "journals") return journals(args[1], std::stoi(args[2]), std::stoi(args[3]));
  if (args.size() == 3 && args[0] == "search") return search(args[1], args[2]);
  if (args.size() == 4 && args[0] == "tree") return tree(args[1], std::stoi(args[2]), std::stoi(args[3]));
  if (args.size() == 3 && args[0] == "deorganize") return deorganize(args[1], args[2]);
  if (args.size() == 2 && args[0] == "renames") return renames(args[1]);
  std::fprintf(stderr, "usage: see the comment at the top of bench/history_deorganize_bench.cpp\n");
  return 2;
}
