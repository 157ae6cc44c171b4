// The program's own files through the command driver, as a new user meets
// them: analyzing, watching or deorganizing a folder that holds the
// program's settings, data, state or caches, or its vault, never plans,
// moves or flattens them, and the next start finds the theme, the preset
// and History as they were. Everything else keeps its rules.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <regex>

#include <gmock/gmock.h>

#include "base/time.hpp"
#include "base/uuid.hpp"
#include "commands/driver_runs.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/unique_fd.hpp"
#include "settings/settings_json.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;
using namespace driver_runs;
using testing::TempDir;

// The name of the program's own folder inside each base folder; every path of the program's own
// files contains it, so finding it in a reply means such a file was planned or reported.
constexpr std::string_view kApp = "com.vindrel.ordanex";

// Where one start of the program keeps its things below a home folder.
struct Home {
  fs::path root;
  // Being the parent of root, it lies outside every folder the rows analyze, run or deorganize.
  fs::path driver_files;  // the driver's calls and answers, beside home
  std::vector<std::string> env;  // for run_driver
  // config, data and state are the program's own folders; data_home and cache_home are the base
  // folders that also hold the page engine's webkitgtk folders.
  fs::path config, data, state, data_home, cache_home;
  // Where History's journals live; RunningRun checkpoints here and a row checks that picking it as
  // a root is refused.
  fs::path sessions() const { return data / "sessions"; }
};

// The XDG variables unset: every folder hidden below home.
Home hidden_layout(const fs::path& root) {
  // Each own folder is a kApp folder below the usual default base: .config for settings,
  // .local/share for data, .local/state for state, with caches below .cache.
  return Home{root,
              root.parent_path(),
              {""},
              root / ".config" / kApp,
              root / ".local/share" / kApp,
              root / ".local/state" / kApp,
              root / ".local/share",
              root / ".cache"};
}

// XDG_CONFIG_HOME=~/config and the others visible too: no hidden rule
// keeps them out.
Home visible_layout(const fs::path& root) {
  // Only the cache variable is added here; the Home paths below expect the other entries to point
  // at root/config, root/data and root/state.
  std::vector<std::string> env = visible_xdg_folders(root);
  env.push_back("XDG_CACHE_HOME=" + (root / "caches").string());
  // None of these folders starts with a dot, so the hidden-files filter cannot keep them out and
  // only the own-folder rule can.
  return Home{root, root.parent_path(), env, root / "config" / kApp, root / "data" / kApp, root / "state" / kApp, root / "data",
              root / "caches"};
}

void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  // The stream is a temporary, so it is closed and the file complete before the next statement
  // runs.
  std::ofstream(file, std::ios::binary) << text;
}

// The user's files, other programs' files, and the page engine's.
void make_files(const Home& home) {
  // Inbox is what the first start organizes; the dotted otherapp files are other programs' files
  // that runs may plan; the webkitgtk files below data_home and cache_home must never be planned.
  write(home.root / "Inbox/meeting notes.txt", "Notes of the weekly meeting about the budget.\n");
  write(home.root / "Inbox/shopping list.txt", "milk, bread, apples\n");
  write(home.root / "Documents/report.txt", "Quarterly report: sales went up.\n");
  write(home.root / ".otherapp/other-settings.ini", "[window]\nwidth=800\n");
  write(home.root / ".config/otherapp/app.conf", "colour=blue\n");
  write(home.root / ".local/share/otherapp/history.txt", "opened a file\n");
  write(home.data_home / "webkitgtk/storage.txt", "engine storage\n");
  write(home.cache_home / "webkitgtk/cache.txt", "engine cache\n");
}

// Every settings save starts from the defaults with the dark theme, so later saves keep the theme
// the next start checks for; edit runs after, so it can change any field.
std::string settings_call(const std::function<void(AppSettings&)>& edit) {
  AppSettings settings = default_settings();
  settings.theme = "dark";
  edit(settings);
  return call("save_settings", R"({"settings":)" + *encode_settings_response(settings) + "}");
}

std::string hidden_on() {
  return settings_call([](AppSettings& s) { s.include_hidden = true; });
}

// more is pasted inside the object after the roots array, so it must begin with a comma, as the
// rows' autoExecute strings do.
std::string roots_call(std::string_view cmd, const fs::path& root, std::string_view more = "") {
  return call(cmd, R"({"roots":[)" + quoted(root) + "]" + std::string(more) + "}");
}

std::string analyze(const fs::path& root) { return roots_call("analyze_folders", root); }

std::string deorganize(const fs::path& folder) { return call("deorganize_folder", R"({"folder":)" + quoted(folder) + "}"); }

const std::string kReply = R"(\{"reply":.*)";
// Needs a 36-character session id and "failed":0 followed by a comma or brace, so "failed":03 does
// not match while "failed":0, does.
const std::string kApplied = R"(\{"reply":\{"sessionId":"[0-9a-f-]{36}".*"failed":0[,}].*)";
const std::string kNoFiles = R"(.*No files found to organize with the current filters.*)";

// Builds a pattern for the refusal that names root; the path has its regex characters escaped, so
// /t/home/.config becomes /t/home/\.config and the dot matches only a dot; both "is" and "lies
// inside" are accepted.
std::string own_folder_refusal(const fs::path& root) {
  return R"(\{"reject":\{"code":"INVALID_INPUT".*"message":"Invalid input: ')" +
         std::regex_replace(root.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
         R"(' (is|lies inside) Ordanex's own folder.*)";
}

// A run that keeps moving in this process while the driver runs: its
// pending log locked, its journal saved once, one transfer announced.
struct RunningRun {
  JournalCheckpoint checkpoint;
  SessionJournal journal;
  // The intent is recorded before the rename, as for a real move; update then saves the journal
  // with its one entry, and the second record_intent leaves a transfer announced in the pending
  // log.
  explicit RunningRun(const Home& home) : checkpoint(home.sessions()) {
    write(home.root / "Big/a.txt", "a");
    journal.meta.id = new_uuid_v4();
    journal.meta.created_at = rfc3339_local_now(system_clock());
    journal.meta.roots = {(home.root / "Big").string()};
    journal.meta.output_root = (home.root / "Big/Organized").string();
    const JournalEntry entry{(home.root / "Big/a.txt").string(), (home.root / "Big/Organized/a.txt").string(),
                             TransferKind::kRename, 1, std::nullopt, false};
    EXPECT_TRUE(checkpoint.record_intent(journal.meta, TransferIntent{entry}));
    fs::create_directories(home.root / "Big/Organized");
    fs::rename(home.root / "Big/a.txt", home.root / "Big/Organized/a.txt");
    journal.entries.push_back(entry);
    journal.meta.file_count = 1;
    EXPECT_TRUE(checkpoint.update(journal));
    EXPECT_TRUE(checkpoint.record_intent(journal.meta, TransferIntent{entry}));
  }
};

struct Step {
  std::string call;
  std::string answer;  // a regular expression the whole answer line matches
};

struct Row {
  std::string name;
  // Chooses hidden_layout or visible_layout, which decides whether the own folders are dotted.
  Home (*layout)(const fs::path&);
  // The calls of the second start, made from the home's folders.
  std::function<std::vector<Step>(const Home&)> steps;
  // Each name must appear somewhere in the replies of the second start, not only in one given
  // answer.
  std::vector<std::string> planned = {};  // in some answer of the second start
  // Below home after the second start: there, and gone.
  std::function<std::vector<fs::path>(const Home&)> there = nullptr;
  std::function<std::vector<fs::path>(const Home&)> gone = nullptr;
  // Held by the test while the second start runs, as another window would.
  enum class Held { kNothing, kRunningRun, kWatchLock } held = Held::kNothing;
  bool vault = false;  // a vault folder ~/Vault holds a sealed file
};

using Paths = std::vector<fs::path>;

// The first start: a dark theme, a preset, one organized folder in History.
std::string first_start(const Home& home) {
  // All four calls go to one driver run and answers come back in call order, so answers[3] is
  // apply_plan's.
  const DriverOutput out = run_driver(home.root,
                                      {settings_call([](AppSettings&) {}),
                                       call("save_preset", R"({"name":"My setup","description":""})"),
                                       analyze(home.root / "Inbox"), call("apply_plan")},
                                      {}, home.env, home.driver_files);
  EXPECT_TRUE(std::regex_match(out.answers[3], std::regex(kApplied))) << out.answers[3];
  std::smatch id;
  EXPECT_TRUE(std::regex_search(out.answers[3], id, std::regex(R"re("sessionId":"([0-9a-f-]{36})")re")));
  // When the search fails id holds no group, and the empty string makes the loop's ASSERT_FALSE
  // stop that row.
  return id.size() > 1 ? id[1].str() : std::string();
}

TEST(OwnFoldersThroughTheDriver, NoRunReachesTheProgramsOwnFiles) {
  const std::vector<Row> rows = {
      {"hidden files on, home analyzed and run", hidden_layout,
       [](const Home& h) {
         // With hidden files on, home's dotted folders are scanned: other programs' files are
         // planned and moved, and the kApp and webkitgtk folders are not.
         return std::vector<Step>{{hidden_on(), kReply}, {analyze(h.root), kReply}, {call("apply_plan"), kApplied}};
       },
       {"other-settings.ini", "history.txt", "app.conf"},
       nullptr,
       [](const Home& h) { return Paths{h.root / ".otherapp/other-settings.ini"}; }},
      {"visible XDG folders, hidden files off, home run", visible_layout,
       [](const Home& h) { return std::vector<Step>{{analyze(h.root), kReply}, {call("apply_plan"), kApplied}}; },
       {"report.txt"},
       [](const Home& h) { return Paths{h.data_home / "webkitgtk/storage.txt", h.cache_home / "webkitgtk/cache.txt"}; },
       [](const Home& h) { return Paths{h.root / "Documents/report.txt"}; }},
      {"the folders holding them, picked with hidden files off", hidden_layout,
       [](const Home& h) {
         // After the .config and .local runs, .local/share and .local/state hold only the
         // program's and the engine's folders, so both analyses find no files.
         return std::vector<Step>{{analyze(h.root / ".config"), kReply},     {call("apply_plan"), kApplied},
                                  {analyze(h.root / ".local"), kReply},      {call("apply_plan"), kApplied},
                                  {analyze(h.root / ".local/share"), kNoFiles}, {analyze(h.root / ".local/state"), kNoFiles}};
       },
       {"app.conf", "history.txt"},
       [](const Home& h) { return Paths{h.data_home / "webkitgtk/storage.txt"}; },
       [](const Home& h) { return Paths{h.root / ".config/otherapp/app.conf"}; }},
      {"each own folder picked itself", hidden_layout,
       [](const Home& h) {
         // Every own folder, the engine's folders and the state's logs are refused whether by
         // analyze, quick organize with autoExecute, or deorganize; the final NO_ACTIVE_PLAN shows
         // no refused call left a plan behind.
         return std::vector<Step>{
             {analyze(h.config), own_folder_refusal(h.config)},
             {analyze(h.sessions()), own_folder_refusal(h.sessions())},
             {analyze(h.cache_home / "webkitgtk"), own_folder_refusal(h.cache_home / "webkitgtk")},
             {analyze(h.data_home / "webkitgtk"), own_folder_refusal(h.data_home / "webkitgtk")},
             {roots_call("quick_organize_folders", h.state, R"(,"autoExecute":true)"), own_folder_refusal(h.state)},
             {roots_call("quick_organize_folders", h.state / "logs", R"(,"autoExecute":true,"quiet":true)"),
              own_folder_refusal(h.state / "logs")},
             {deorganize(h.data), own_folder_refusal(h.data)},
             {deorganize(h.config), own_folder_refusal(h.config)},
             {call("apply_plan"), R"(\{"reject":\{"code":"NO_ACTIVE_PLAN".*)"}};
       }},
      {"deorganize of home flattens all but the program's folders", hidden_layout,
       [](const Home& h) { return std::vector<Step>{{deorganize(h.root), kReply}}; },
       {},
       [](const Home& h) {
         // Hidden files stay off here, yet the dotted .otherapp is flattened too; the engine's
         // files stay where they are and the emptied folders are removed.
         return Paths{h.root / "report.txt", h.root / "other-settings.ini", h.root / "app.conf",
                      h.root / "history.txt", h.cache_home / "webkitgtk/cache.txt",
                      h.data_home / "webkitgtk/storage.txt"};
       },
       [](const Home& h) { return Paths{h.root / "Documents", h.root / ".otherapp"}; }},
      {"deorganize of the data folder's parent and the config folder's", hidden_layout,
       [](const Home& h) {
         // Flattening the parents pulls otherapp's files up one level while the kApp folders below
         // them stay, which the next start's checks then confirm.
         return std::vector<Step>{{deorganize(h.root / ".local/share"), kReply}, {deorganize(h.root / ".config"), kReply}};
       },
       {},
       [](const Home& h) { return Paths{h.root / ".config/app.conf", h.root / ".local/share/history.txt"}; }},
      {"a second run while one runs", hidden_layout,
       [](const Home& h) {
         // The run held by the test lies in home too; the second start must plan around it and
         // leave its pending journal in place.
         return std::vector<Step>{{hidden_on(), kReply}, {analyze(h.root), kReply}, {call("apply_plan"), kApplied}};
       },
       {"other-settings.ini"}, nullptr, nullptr, Row::Held::kRunningRun},
      {"the watch's look at the data folder's parent", hidden_layout,
       [](const Home& h) {
         // Quick organize with autoExecute and quiet on the data folder's parent, the call the
         // watch makes, plans only otherapp's history.
         return std::vector<Step>{
             {hidden_on(), kReply},
             {roots_call("quick_organize_folders", h.root / ".local/share", R"(,"autoExecute":true,"quiet":true)"),
              kReply}};
       },
       {"history.txt"}, nullptr, nullptr, Row::Held::kRunningRun},
      {"the watch lock held by another window", hidden_layout,
       [](const Home& h) {
         // The test holds the watch lock, so starting a watch answers elsewhere instead of taking
         // it.
         return std::vector<Step>{{hidden_on(), kReply},
                                  {analyze(h.root), kReply},
                                  {call("apply_plan"), kApplied},
                                  {call("start_watch_folder", R"({"folder":)" + quoted(h.root / "Inbox") + "}"),
                                   R"(\{"reply":"elsewhere"\})"}};
       },
       {}, nullptr, nullptr, Row::Held::kWatchLock},
      {"the vault folder", hidden_layout,
       [](const Home& h) {
         // The vault is set inside home and already holds a sealed file written before the first
         // start; the home run must leave it, and picking the vault is refused.
         const std::string vault = settings_call([&](AppSettings& s) {
           s.include_hidden = true;
           s.sensitive_vault_dir = (h.root / "Vault").string();
         });
         return std::vector<Step>{{vault, kReply},
                                  {analyze(h.root), kReply},
                                  {call("apply_plan"), kApplied},
                                  {analyze(h.root / "Vault"), own_folder_refusal(h.root / "Vault")},
                                  {deorganize(h.root / "Vault"), own_folder_refusal(h.root / "Vault")}};
       },
       {"other-settings.ini"},
       [](const Home& h) { return Paths{h.root / "Vault/sealed/old.txt.vault"}; },
       nullptr,
       Row::Held::kNothing,
       true},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh temporary folder per row, so no row sees another row's files, settings or History.
    TempDir dir;
    const Home home = row.layout(dir.path() / "home");
    make_files(home);
    if (row.vault) write(home.root / "Vault/sealed/old.txt.vault", "sealed bytes");
    // History gets its session before anything is held, so the next start can look for it.
    const std::string first_session = first_start(home);
    ASSERT_FALSE(first_session.empty());

    std::optional<RunningRun> running;
    UniqueFd watch_lock;
    // The run is built in this process after the first start, so it stays in progress while the
    // second start runs.
    if (row.held == Row::Held::kRunningRun) running.emplace(home);
    if (row.held == Row::Held::kWatchLock) {
      watch_lock = UniqueFd(::open((home.state / "watch.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      // LOCK_NB makes the assertion fail at once rather than block if the lock is already taken.
      ASSERT_EQ(::flock(watch_lock.get(), LOCK_EX | LOCK_NB), 0);
    }

    const std::vector<Step> steps = row.steps(home);
    std::vector<std::string> calls;
    for (const Step& step : steps) calls.push_back(step.call);
    // The whole second start is one driver run; answers are indexed like steps.
    const DriverOutput second = run_driver(home.root, calls, {}, home.env, home.driver_files);
    std::string answers;  // the replies: plans, reports, summaries
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_TRUE(std::regex_match(second.answers[i], std::regex(steps[i].answer)))
          << steps[i].call << "\n" << second.answers[i];
      // Only replies are gathered: refusals name the own folders in their message and would trip
      // the checks below.
      if (second.answers[i].starts_with(R"({"reply")")) answers += second.answers[i];
    }
    // A reply containing kApp means a path in the program's own folders was planned, moved or
    // reported.
    EXPECT_EQ(answers.find(kApp), std::string::npos) << "the program's own files were planned";
    EXPECT_EQ(answers.find("webkitgtk"), std::string::npos) << "the page engine's files were planned";
    EXPECT_EQ(answers.find("old.txt.vault"), std::string::npos) << "the vault was planned";
    for (const std::string& name : row.planned) EXPECT_NE(answers.find(name), std::string::npos) << name;
    if (row.there) {
      for (const fs::path& path : row.there(home)) EXPECT_TRUE(fs::exists(path)) << path;
    }
    if (row.gone) {
      for (const fs::path& path : row.gone(home)) EXPECT_FALSE(fs::exists(path)) << path;
    }

    if (running) {
      // The run still has its journal and its log, and ends as it would have.
      EXPECT_TRUE(fs::exists(pending_journal_path(home.sessions(), running->journal.meta.id)));
      EXPECT_TRUE(running->checkpoint.finish(running->journal));
    }
    if (watch_lock.valid()) {
      struct stat held {};
      struct stat there {};
      ASSERT_EQ(::fstat(watch_lock.get(), &held), 0);
      ASSERT_EQ(::stat((home.state / "watch.lock").c_str(), &there), 0);
      // Moving the file away makes stat fail, and moving it then making a new one gives a
      // different inode; either way the test sees it.
      EXPECT_EQ(held.st_ino, there.st_ino) << "the watch lock was moved";
    }

    // The next start: the theme, the preset and History as before.
    const DriverOutput next =
        run_driver(home.root, {call("get_settings"), call("list_presets"), call("list_sessions")}, {}, home.env,
                   home.driver_files);
    // The theme comes from the first start's save, kept by every later settings save through
    // settings_call.
    EXPECT_THAT(next.answers[0], ::testing::HasSubstr(R"("theme":"dark")"));
    EXPECT_THAT(next.answers[1], ::testing::HasSubstr(R"("name":"My setup")"));
    EXPECT_THAT(next.answers[2], ::testing::HasSubstr(first_session));
    if (running) {
      // The held run, finished above, is listed beside the first start's session.
      EXPECT_THAT(next.answers[2], ::testing::HasSubstr(running->journal.meta.id));
    }
  }
}

// A mirror of the program's folders has its own device and numbers (a FUSE
// mirror of the data or config folder's parent), so only their name tells
// them: a folder named like them is left out by the scan, by deorganize and
// by the last check before a file is placed, wherever it stands. The
// mirrors here are plain copies standing in for such a mirror.
TEST(OwnFoldersThroughTheDriver, AFolderNamedLikeTheProgramsIsLeftOutWhereverItStands) {
  // One case against a Stuff folder holding copies named like the program's folders.
  struct MirrorRow {
    std::string name;
    std::function<std::vector<Step>(const Home&, const fs::path& stuff)> steps;
    // Paths relative to Stuff; the rows add kMirrored through with, so every row also checks the
    // copies survived.
    std::vector<std::string> there;  // below Stuff afterwards
    std::vector<std::string> gone;
  };
  // The copy of the data folder, the one the rows pick as a root or an output.
  const auto mirrored = [](const fs::path& stuff) { return stuff / "share-mirror" / kApp; };
  const std::vector<std::string> kMirrored = {"share-mirror/com.vindrel.ordanex/sessions/run.json",
                                              "share-mirror/com.vindrel.ordanex/scan_cache.json",
                                              "config-mirror/com.vindrel.ordanex/settings.json",
                                              "config-mirror/com.vindrel.ordanex/presets.json"};
  // Takes the row's list by value and appends the four mirrored files to it.
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), kMirrored.begin(), kMirrored.end());
    return more;
  };
  const std::vector<MirrorRow> rows = {
      {"scan: the folder holding the mirrors analyzed and run, empty folders cleaned up",
       [](const Home&, const fs::path& stuff) {
         // Cleanup of empty folders is on, yet the empty folder in the mirror must still exist;
         // Old and share-mirror/otherapp go because their files were moved out.
         const std::string clean_up = settings_call([](AppSettings& s) { s.cleanup_empty_dirs = true; });
         return std::vector<Step>{{clean_up, kReply}, {analyze(stuff), kReply}, {call("apply_plan"), kApplied}};
       },
       with({"share-mirror/com.vindrel.ordanex/empty"}),
       {"Old", "share-mirror/otherapp"}},
      {"scan: a root in a mirror, itself or through a link", [&](const Home& h, const fs::path& stuff) {
         const fs::path link = h.root / "mirror-link";
         // The link lives in home outside Stuff, and the refusal names the link's own path.
         fs::create_directory_symlink(mirrored(stuff), link);
         return std::vector<Step>{{analyze(mirrored(stuff)), own_folder_refusal(mirrored(stuff))},
                                  {analyze(mirrored(stuff) / "sessions"), own_folder_refusal(mirrored(stuff) / "sessions")},
                                  {analyze(link), own_folder_refusal(link)},
                                  {call("apply_plan"), R"(\{"reject":\{"code":"NO_ACTIVE_PLAN".*)"}};
       },
       with({"Old/letter.txt"})},
      {"deorganize: the mirrors' folder flattened around them",
       [](const Home&, const fs::path& stuff) { return std::vector<Step>{{deorganize(stuff), kReply}}; },
       with({"letter.txt", "history.txt"}),
       {"Old", "share-mirror/otherapp"}},
      {"deorganize: a mirror itself", [&](const Home&, const fs::path& stuff) {
         // Both mirrors are refused as deorganize folders, so Old/letter.txt stays where it is.
         return std::vector<Step>{{deorganize(mirrored(stuff)), own_folder_refusal(mirrored(stuff))},
                                  {deorganize(stuff / "config-mirror" / kApp),
                                   own_folder_refusal(stuff / "config-mirror" / kApp)}};
       },
       with({"Old/letter.txt"})},
      {"placing: the output folder set inside a mirror", [&](const Home&, const fs::path& stuff) {
         // The output folder lies inside a mirror: analyze succeeds, but placing each file is
         // refused, so the reply reports zero succeeded and Sorted is never created.
         const std::string output = settings_call([&](AppSettings& s) {
           s.output_mode = OutputMode::kCustom;
           s.custom_output_dir = (mirrored(stuff) / "Sorted").string();
         });
         return std::vector<Step>{
             {output, kReply},
             {analyze(stuff / "Old"), kReply},
             {call("apply_plan"), R"(\{"reply":.*"succeeded":0,.*lies inside Ordanex's own folder '.*)"}};
       },
       with({"Old/letter.txt"}),
       {"share-mirror/com.vindrel.ordanex/Sorted"}},
  };

  for (const MirrorRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // Visible layout, so the real own folders have no dots and their names match the copies' kApp
    // folders.
    const Home home = visible_layout(dir.path() / "home");
    make_files(home);
    const fs::path stuff = home.root / "Stuff";
    write(stuff / "Old/letter.txt", "Dear friend, thank you for the letter.\n");
    write(stuff / "share-mirror/otherapp/history.txt", "opened a file\n");
    // Files like those of the program's data and config folders, in copies outside them.
    write(stuff / "share-mirror" / kApp / "sessions/run.json", "{}");
    write(stuff / "share-mirror" / kApp / "scan_cache.json", "{}");
    write(stuff / "config-mirror" / kApp / "settings.json", R"({"theme":"dark"})");
    write(stuff / "config-mirror" / kApp / "presets.json", "[]");
    // Left empty for the cleanup row, which checks it is not removed.
    fs::create_directories(stuff / "share-mirror" / kApp / "empty");

    const std::vector<Step> steps = row.steps(home, stuff);
    std::vector<std::string> calls;
    for (const Step& step : steps) calls.push_back(step.call);
    const DriverOutput out = run_driver(home.root, calls, {}, home.env, home.driver_files);
    // regex_match needs the whole answer line to match each step's pattern.
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_TRUE(std::regex_match(out.answers[i], std::regex(steps[i].answer)))
          << steps[i].call << "\n" << out.answers[i];
    }
    for (const std::string& path : row.there) EXPECT_TRUE(fs::exists(stuff / path)) << path;
    for (const std::string& path : row.gone) EXPECT_FALSE(fs::exists(stuff / path)) << path;
  }
}

}  // namespace
}  // namespace ordanex
