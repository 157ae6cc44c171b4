// The command layer as the page reaches it, through ordanex-command-driver:
// one process per run, calls on standard input, answers and events out.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "base/json_writer.hpp"
#include "commands/command_table.hpp"
#include "commands/driver_runs.hpp"
#include "executor/journal_checkpoint.hpp"
#include "settings/settings_json.hpp"
#include "storage/session_files.hpp"
#include "undo/session_label.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;
using namespace driver_runs;
using testing::TempDir;

// Builds five files below tree, spread over its top level and the src and photos subfolders, plus
// one file three levels deep below a separate flat folder.
void make_tree(const TempDir& dir) {
  dir.write("tree/notes.txt", "some notes");
  dir.write("tree/report.pdf", "%PDF-1.4 not really");
  dir.write("tree/src/main.cpp", "int main() { return 0; }\n");
  dir.write("tree/src/util.cpp", "int util() { return 1; }\n");
  // The length is passed explicitly, so the string is built by count rather than stopping at the
  // first zero byte.
  dir.write("tree/photos/a.jpg", std::string("\xFF\xD8\xFF\xE0 jpeg-ish", 14));
  dir.write("flat/deep/er/file.txt", "to flatten");
}

// Every one of the 42 names reaches its body: one call each with valid
// arguments, in an order that gives the later ones something to work on.
// The expected answer proves the body ran (a reply, or an error only the
// body gives).
TEST(CommandDriver, EveryCommandReachesItsBody) {
  TempDir home;
  make_tree(home);
  const std::string tree = quoted(home / "tree");
  const std::string settings = *encode_settings_response(default_settings());
  // The id is empty; the expected answer below shows upsert_custom_rule gives the rule a
  // 36-character id.
  const std::string rule =
      R"({"id":"","name":"r","enabled":true,"matchKind":"extensionIs","pattern":"zz","categoryId":"code","subcategory":null,"sensitive":false,"priority":0})";
  struct Case {
    std::string cmd;
    std::string args;
    std::string expected;  // a regular expression the whole answer line matches
  };
  // Order matters because all cases run in one process. get_plan_tree and rebuild_plan are refused
  // with NO_ACTIVE_PLAN until analyze_folders has run, and afterwards the same two calls reply.
  // apply_plan reports 5 processed because the tree holds five files. Calls with a made-up id are
  // expected to fail with the body's own error text, which proves the body ran rather than the
  // argument check refusing the call.
  const std::vector<Case> cases = {
      {"get_settings", "{}", R"(\{"reply":\{"maxDepth".*)"},
      {"save_settings", R"({"settings":)" + settings + "}", R"(\{"reply":\{"maxDepth".*)"},
      {"reset_settings", "{}", R"(\{"reply":\{"maxDepth".*)"},
      {"get_categories", "{}", R"(\{"reply":\[\{"id":"images".*)"},
      {"get_app_info", "{}", R"(\{"reply":\{"version":"1\.0\.0".*"busy":false.*)"},
      {"list_presets", "{}", R"(\{"reply":\[\{"id":.*)"},
      {"save_preset", R"({"name":" Mine ","description":""})", R"(\{"reply":\{"id":.*"name":"Mine".*)"},
      {"apply_preset", R"({"id":"nope"})", R"(.*"message":"Invalid input: Preset not found: nope"\}\})"},
      {"delete_preset", R"({"id":"nope"})", R"(.*"message":"Invalid input: Preset not found: nope"\}\})"},
      {"list_custom_rules", "{}", R"(\{"reply":\[\]\})"},
      {"upsert_custom_rule", R"({"rule":)" + rule + "}", R"(\{"reply":\{"id":"[0-9a-f-]{36}".*)"},
      {"delete_custom_rule", R"({"id":"nope"})", R"(.*"message":"Invalid input: Rule not found"\}\})"},
      {"get_plan_tree", "{}", R"(\{"reject":\{"code":"NO_ACTIVE_PLAN".*)"},
      {"rebuild_plan", "{}", R"(\{"reject":\{"code":"NO_ACTIVE_PLAN".*)"},
      {"analyze_folders", R"({"roots":[)" + tree + "]}", R"(\{"reply":\{"scan":.*"plan":.*)"},
      {"get_plan_tree", "{}", R"(\{"reply":\[\{"name":.*)"},
      {"get_duplicate_groups", "{}", R"(\{"reply":\[\]\})"},
      {"set_item_category", R"({"index":0,"categoryId":"code"})", R"(\{"reply":\{"id":.*)"},
      {"set_items_included", R"({"indices":[1],"included":true})", R"(\{"reply":\{"id":.*)"},
      {"bulk_set_category", R"({"indices":[0],"categoryId":"code"})", R"(\{"reply":\{"id":.*)"},
      {"apply_similar_categories", R"({"sourceIndex":0,"categoryId":"code"})", R"(\{"reply":\{"id":.*)"},
      {"reset_plan_overrides", "{}", R"(\{"reply":\{"id":.*)"},
      {"rebuild_plan", "{}", R"(\{"reply":\{"id":.*)"},
      {"preview_empty_dirs", "{}", R"(\{"reply":\[.*\]\})"},
      {"quick_organize_folders", R"({"roots":[)" + tree + R"(],"autoExecute":false})",
       R"(\{"reply":\{"scan":.*"executed":false,"execution":null\}\})"},
      {"apply_plan", "{}", R"(\{"reply":\{"sessionId":"[0-9a-f-]{36}","processed":5,"succeeded":5.*)"},
      {"list_sessions", "{}", R"(\{"reply":\[\{"id":"[0-9a-f-]{36}".*)"},
      {"search_file_history", R"({"query":"notes"})", R"(\{"reply":\[\{"sessionId":.*)"},
      {"undo_session", R"({"sessionId":"nope"})", R"(\{"reject":\{"code":"SESSION_NOT_FOUND".*)"},
      {"delete_session", R"({"sessionId":"nope"})", R"(\{"reject":\{"code":"SESSION_NOT_FOUND".*)"},
      {"get_logs", R"({"minLevel":"info","limit":5,"afterId":0})", R"(\{"reply":\[\{"id":.*)"},
      {"clear_logs", "{}", R"(\{"reply":null\})"},
      {"reveal_path", R"({"path":)" + tree + "}", R"(\{"reply":null\})"},
      {"get_thumbnail", R"({"path":)" + quoted(home / "flat/deep/er/file.txt") + "}", R"(\{"reply":null\})"},
      {"set_sensitive_password", R"({"password":"secret"})",
       R"(.*"Invalid input: Sensitive category is disabled"\}\})"},
      {"unlock_sensitive_vault", R"({"password":"secret"})", R"(\{"reply":true\})"},
      {"start_watch_folder", R"({"folder":)" + tree + "}", R"(\{"reply":null\})"},
      {"stop_watch_folder", "{}", R"(\{"reply":null\})"},
      {"install_shell_integration", "{}", R"(\{"reply":null\})"},
      {"uninstall_shell_integration", "{}", R"(\{"reply":null\})"},
      {"clear_scan_cache", "{}", R"(\{"reply":null\})"},
      {"cancel_operation", "{}", R"(\{"reply":null\})"},
      {"deorganize_folder", R"({"folder":)" + quoted(home / "flat") + "}", R"(\{"reply":\{.*)"},
      {"deorganize_folders", R"({"folders":[)" + quoted(home / "missing") + "]}", R"(\{"reject":\{"code":.*)"},
  };
  // reached collects every name the cases use, so a command added to the table without a case here
  // makes the comparison below fail.
  std::set<std::string> reached;
  std::vector<std::string> calls;
  for (const Case& c : cases) {
    calls.push_back(call(c.cmd, c.args));
    reached.insert(c.cmd);
  }
  std::set<std::string> all;
  for (const CommandSpec& spec : command_table()) all.insert(std::string(spec.name));
  // The set drops duplicate names, so this also fails if the table lists a name twice.
  EXPECT_EQ(all.size(), kCommandCount);
  EXPECT_EQ(reached, all);

  // One driver process runs every call, so the state left by one call is seen by the next.
  const DriverOutput output = run_driver(home.path(), calls);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].cmd);
    // regex_match must match the whole answer line, not just a part of it; only the first 400
    // characters are printed on failure to keep the output short.
    EXPECT_TRUE(std::regex_match(output.answers[i], std::regex(cases[i].expected))) << output.answers[i].substr(0, 400);
  }
}

// Malformed calls: each gets its exact refusal and changes nothing.
TEST(CommandDriver, MalformedCallsGetTheirExactRefusals) {
  TempDir home;
  make_tree(home);
  // Two hundred opening brackets followed by two hundred closing ones nest the roots value far
  // deeper than the parser allows.
  const std::string nested = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string line;
    std::string answer;
  };
  // Each expected text is compared byte for byte. Names are echoed verbatim, so a trailing space
  // shows as two spaces before "not found". Key names are case-sensitive, and 2.0 and 1e3 are
  // refused as floating point even though their values are whole. A bytes call carries no args
  // field at all.
  const std::vector<Case> cases = {
      {call("Get_settings"), R"({"reject":"Command Get_settings not found"})"},
      {call("GET_SETTINGS"), R"({"reject":"Command GET_SETTINGS not found"})"},
      {call("get_settings "), R"({"reject":"Command get_settings  not found"})"},
      {call(" get_settings"), R"({"reject":"Command  get_settings not found"})"},
      {call("analyze-folders"), R"({"reject":"Command analyze-folders not found"})"},
      {call("undo_session"),
       R"({"reject":"invalid args `sessionId` for command `undo_session`: command undo_session missing required key sessionId"})"},
      {call("undo_session", R"({"sessionId":null})"),
       R"({"reject":"invalid args `sessionId` for command `undo_session`: invalid type: null, expected a string"})"},
      {call("undo_session", R"({"SessionId":"x"})"),
       R"({"reject":"invalid args `sessionId` for command `undo_session`: command undo_session missing required key sessionId"})"},
      {call("set_item_category", R"({"index":2.0,"categoryId":"code"})"),
       R"({"reject":"invalid args `index` for command `set_item_category`: invalid type: floating point `2.0`, expected usize"})"},
      {call("set_item_category", R"({"index":-1,"categoryId":"code"})"),
       R"({"reject":"invalid args `index` for command `set_item_category`: invalid value: integer `-1`, expected usize"})"},
      {call("set_item_category", R"({"index":1e3,"categoryId":"code"})"),
       R"({"reject":"invalid args `index` for command `set_item_category`: invalid type: floating point `1000.0`, expected usize"})"},
      {call("set_item_category", R"({"index":0})"),
       R"({"reject":"invalid args `categoryId` for command `set_item_category`: command set_item_category missing required key categoryId"})"},
      {call("analyze_folders", R"({"roots":"/home"})"),
       R"({"reject":"invalid args `roots` for command `analyze_folders`: invalid type: string \"/home\", expected a sequence"})"},
      {call("analyze_folders", R"({"roots":[["/home"]]})"),
       R"({"reject":"invalid args `roots` for command `analyze_folders`: invalid type: sequence, expected a string"})"},
      {call("set_items_included", R"({"indices":[0],"included":"true"})"),
       R"({"reject":"invalid args `included` for command `set_items_included`: invalid type: string \"true\", expected a boolean"})"},
      {call("set_items_included", R"({"indices":[0,-1],"included":true})"),
       R"({"reject":"invalid args `indices` for command `set_items_included`: invalid value: integer `-1`, expected usize"})"},
      {call("set_items_included", R"({"indices":[2.5],"included":true})"),
       R"({"reject":"invalid args `indices` for command `set_items_included`: invalid type: floating point `2.5`, expected usize"})"},
      {call("search_file_history", R"({"query":"x","limit":"10"})"),
       R"({"reject":"invalid args `limit` for command `search_file_history`: invalid type: string \"10\", expected usize"})"},
      {call("get_logs", R"({"minLevel":"info","limit":1,"afterId":-1})"),
       R"({"reject":"invalid args `afterId` for command `get_logs`: invalid value: integer `-1`, expected u64"})"},
      {call("quick_organize_folders", R"({"roots":[],"autoExecute":null})"),
       R"({"reject":"invalid args `autoExecute` for command `quick_organize_folders`: invalid type: null, expected a boolean"})"},
      {R"({"cmd":"deorganize_folders","bytes":true})",
       R"({"reject":"invalid args `folders` for command `deorganize_folders`: command deorganize_folders expected a value for key folders but the IPC call used a bytes payload"})"},
      {call("analyze_folders", R"({"roots":)" + nested + "}"),
       R"({"reject":"invalid args `roots` for command `analyze_folders`: recursion limit exceeded at line 1 column 136"})"},
      {call("undo_session", R"({"pad":")" + std::string(100 << 20, 'x') + R"("})"),
       R"({"reject":"invalid args `sessionId` for command `undo_session`: command undo_session missing required key sessionId"})"},
  };
  std::vector<std::string> calls;
  for (const Case& c : cases) calls.push_back(c.line);
  // Afterwards nothing has been analysed or run.
  calls.push_back(call("rebuild_plan"));
  calls.push_back(call("list_sessions"));
  calls.push_back(call("get_app_info"));
  const auto before = tree_digest(home / "tree");
  const DriverOutput output = run_driver(home.path(), calls);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].line.substr(0, 120));
    EXPECT_EQ(output.answers[i], cases[i].answer);
  }
  // answers[cases.size()] is the rebuild_plan answer; NO_ACTIVE_PLAN means no refused
  // analyze_folders call built a plan.
  EXPECT_TRUE(output.answers[cases.size()].starts_with(R"({"reject":{"code":"NO_ACTIVE_PLAN")"));
  EXPECT_EQ(output.answers[cases.size() + 1], R"({"reply":[]})");
  // busy false shows no long operation was left claimed.
  EXPECT_NE(output.answers[cases.size() + 2].find(R"("busy":false)"), std::string::npos);
  // No refused call emitted a single event.
  EXPECT_TRUE(output.events.empty());
  // The digest holds every folder and every file's content, so any move, rename or edit in the
  // tree shows up here.
  EXPECT_EQ(tree_digest(home / "tree"), before);
}

// The whole road: analyse a tree, apply the plan, undo the session in a
// new process; the tree is as it was.
TEST(CommandDriver, AnalyzeApplyUndoLeavesTheTreeAsItWas) {
  TempDir home;
  make_tree(home);
  const fs::path tree = home / "tree";
  const auto before = tree_digest(tree);

  // Runs in a first process; the undo below runs in a second one, so it works only from what was
  // saved to disk.
  const DriverOutput applied =
      run_driver(home.path(), {call("analyze_folders", R"({"roots":[)" + quoted(tree) + "]}"), call("apply_plan")});
  ASSERT_TRUE(applied.answers[0].starts_with(R"({"reply":{"scan":)")) << applied.answers[0].substr(0, 300);
  std::smatch session;
  // Captures the session id from the apply answer; the match also pins processed and succeeded to
  // 5.
  ASSERT_TRUE(
      std::regex_search(applied.answers[1], session,
                        std::regex(R"re(^\{"reply":\{"sessionId":"([0-9a-f-]{36})","processed":5,"succeeded":5,)re")))
      << applied.answers[1];
  EXPECT_NE(tree_digest(tree), before);
  ASSERT_FALSE(applied.events.empty());
  // The last event is the final progress report, which shows all five files done and none failed.
  EXPECT_EQ(
      applied.events.back(),
      R"({"event":"quorvane://progress","payload":{"phase":"done","processed":5,"total":5,"current":"","failed":0}})");
  // The sessions folder sits below data because run_driver sets XDG_DATA_HOME to home/data.
  EXPECT_TRUE(fs::exists(home / "data/com.vindrel.ordanex/sessions" / (session[1].str() + ".json")));

  // Undoes the same session twice in a single process; the second attempt must be refused instead
  // of moving files again.
  const DriverOutput undone =
      run_driver(home.path(), {call("undo_session", R"({"sessionId":")" + session[1].str() + R"("})"),
                               call("undo_session", R"({"sessionId":")" + session[1].str() + R"("})")});
  EXPECT_TRUE(
      undone.answers[0].starts_with(R"({"reply":{"sessionId":")" + session[1].str() + R"(","restored":5,"failed":0)"))
      << undone.answers[0];
  EXPECT_TRUE(undone.answers[1].starts_with(R"({"reject":{"code":"SESSION_ALREADY_REVERTED")")) << undone.answers[1];
  EXPECT_EQ(tree_digest(tree), before);
}

// Runs from a relative folder (a folder typed in a shell, or given to any
// run), from a link followed by "..", and from spellings with doubled
// slashes: each journal holds absolute paths in one plain spelling that
// lead where they did, so the undo, in a process started elsewhere, brings
// the tree back whole, also once the run removed the folder the link
// points to. "{home}" in a call stands for the home folder.
TEST(CommandDriver, RunsFromRelativeAndLinkedFoldersAreUndoneWhole) {
  struct Case {
    const char* name;
    const char* working_dir;  // below the home folder
    std::vector<std::string> calls;
  };
  // working_dir is relative to home, and an empty one runs the driver in home itself. Each case
  // leaves its session id in its last answer.
  const std::vector<Case> cases = {
      {"an analysis of the working folder, applied",
       "tree",
       {call("analyze_folders", R"({"roots":["."]})"), call("apply_plan")}},
      {"a quick organize of a name in the working folder",
       "",
       {call("quick_organize_folders", R"({"roots":["tree"],"autoExecute":true})")}},
      {"an analysis of a folder spelled with ./ and a trailing slash, applied",
       "",
       {call("analyze_folders", R"({"roots":["./tree/"]})"), call("apply_plan")}},
      {"a deorganize of the folder above where a link points",
       "tree",
       {call("deorganize_folders", R"({"folders":["sub-link/.."]})")}},
      {"a deorganize of a subfolder of a link to the tree and \"..\"",
       "",
       {call("deorganize_folders", R"({"folders":["tree-link/flat/.."]})")}},
      {"the same, absolute", "", {call("deorganize_folders", R"({"folders":["{home}/tree-link/flat/.."]})")}},
      {"an analysis of a folder with a doubled slash, applied",
       "",
       {call("analyze_folders", R"({"roots":["tree//"]})"), call("apply_plan")}},
      {"a quick organize of an absolute path with a doubled slash",
       "",
       {call("quick_organize_folders", R"({"roots":["{home}//tree"],"autoExecute":true})")}},
      {"a deorganize of an absolute path with a doubled slash",
       "",
       {call("deorganize_folders", R"({"folders":["{home}/tree//"]})")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    make_tree(home);
    // Puts the flat subtree inside tree as well, so a deorganize of tree/flat has nested files to
    // move and leaves tree changed.
    home.write("tree/flat/deep/er/file.txt", "to flatten");
    home.write("tree/flat/deep/top.txt", "top");
    // sub-link points at tree/flat/deep, so following the link and then "..", as the file system
    // does, leads to tree/flat, while cutting "sub-link/.." as text would lead to tree.
    fs::create_directory_symlink(home / "tree/flat/deep", home / "tree/sub-link");
    // tree-link points at tree itself, so tree-link/flat/.. leads back to tree, and a path
    // recorded through the link must not appear in the journal.
    fs::create_directory_symlink(home / "tree", home / "tree-link");
    const auto before = tree_digest(home / "tree");
    std::vector<std::string> calls = c.calls;
    for (std::string& line : calls) {
      // Only the first "{home}" in each line is replaced; 6 is the length of that marker, and each
      // call here holds at most one.
      if (auto at = line.find("{home}"); at != std::string::npos) line.replace(at, 6, home.path().string());
    }

    const DriverOutput run = run_driver(home.path(), calls, home / c.working_dir);
    std::smatch session;
    // The last answer is apply_plan, or the only call of a quick organize or deorganize, and each
    // of these names the session it created.
    ASSERT_TRUE(std::regex_search(run.answers.back(), session, std::regex(R"re("sessionId":"([0-9a-f-]{36})")re")))
        << run.answers.back().substr(0, 400);
    EXPECT_NE(tree_digest(home / "tree"), before);
    // The journal is read straight from the sessions folder, not through the driver, so the paths
    // checked below are exactly the ones written to disk.
    const auto journal = load_session_journal(home / "data/com.vindrel.ordanex/sessions", session[1].str());
    ASSERT_TRUE(journal) << format_app_error(journal.error());
    ASSERT_FALSE(journal->entries.empty());
    // Collects the roots, the output root and the source and destination of every entry, so every
    // path the undo will use gets checked.
    std::vector<fs::path> recorded(journal->meta.roots.begin(), journal->meta.roots.end());
    recorded.push_back(journal->meta.output_root);
    for (const JournalEntry& entry : journal->entries) {
      recorded.push_back(entry.source_path);
      recorded.push_back(entry.destination_path);
    }
    for (const fs::path& path : recorded) {
      EXPECT_TRUE(path.is_absolute()) << path;
      // As text: paths that differ only by doubled slashes compare equal.
      EXPECT_EQ(path.native(), path.lexically_normal().native())
          << "no dots, links before \"..\" or doubled slashes: " << path;
      // A path still running through tree-link would mean the link was recorded instead of being
      // resolved.
      EXPECT_EQ(path.native().find(home.path().string() + "/tree-link"), std::string::npos) << path;
    }

    // The undo runs in the test's own working folder, not in the case's, so a relative path in the
    // journal would lead to the wrong place.
    const DriverOutput undone =
        run_driver(home.path(), {call("undo_session", R"({"sessionId":")" + session[1].str() + R"("})")});
    EXPECT_TRUE(std::regex_search(undone.answers[0], std::regex(R"re(^\{"reply":\{"sessionId":".*"failed":0,)re")))
        << undone.answers[0];
    EXPECT_EQ(tree_digest(home / "tree"), before);
  }
}

// A run killed mid-way left its newest transfers only in its pending log.
// The driver starts as the program does: the log is folded into the
// journal before the first call, so the session counts every file moved
// and the history search finds the last one.
TEST(CommandDriver, StartFoldsTheJournalOfARunThatDied) {
  TempDir home;
  const fs::path sessions = home / "data/com.vindrel.ordanex/sessions";
  fs::create_directories(sessions);
  // A fixed id lets the test find the journal and the pending log by name.
  const std::string id = "6f1c2a9e-4b7d-4e21-9c3a-0d5e8f7a1b24";
  SessionJournal journal;
  journal.meta.id = id;
  journal.meta.created_at = "2026-03-05T14:00:00+01:00";
  journal.meta.roots = {(home / "in").string()};
  journal.meta.output_root = (home / "out").string();
  // The checkpoint reads time from this fake clock, so the 100 ms steps below are exact and all
  // three updates fall within one second.
  std::chrono::milliseconds now{0};
  {
    // The first update saves the journal whole, the later ones (within the
    // same second) go to the pending log only.
    JournalCheckpoint checkpoint(sessions, real_file_system(),
                                 [&] { return std::chrono::steady_clock::time_point(now); });
    // After three updates, the first file is in the journal and the second and third are only in
    // the pending log.
    for (int i = 0; i < 3; ++i) {
      const std::string name = "moved-" + std::to_string(i) + ".txt";
      journal.entries.push_back(
          JournalEntry{(home / "in" / name).string(), (home / "out" / name).string(), TransferKind::kRename, 10});
      journal.meta.file_count = journal.entries.size();
      // Each entry counts 10 bytes, so after three entries the total is 30, the number
      // list_sessions must report once the log is folded in.
      journal.meta.total_bytes = 10 * journal.entries.size();
      now += std::chrono::milliseconds(100);
      ASSERT_TRUE(checkpoint.update(journal).has_value());
    }
  }  // killed: finish() never runs
  ASSERT_TRUE(fs::exists(pending_journal_path(sessions, id)));
  ASSERT_EQ(load_session_journal(sessions, id)->entries.size(), 1u) << "the journal alone lacks the last two files";

  // moved-2 exists only in the pending log, so finding it proves the driver folded the log in
  // before answering its first call.
  const DriverOutput output =
      run_driver(home.path(), {call("list_sessions"), call("search_file_history", R"({"query":"moved-2"})")});
  EXPECT_TRUE(std::regex_search(
      output.answers[0], std::regex(R"re(^\{"reply":\[\{"id":")re" + id + R"re(".*"fileCount":3,"totalBytes":30,)re")))
      << output.answers[0];
  EXPECT_TRUE(std::regex_search(output.answers[1], std::regex(R"re(^\{"reply":\[\{"sessionId":")re" + id + "\"")))
      << output.answers[1];
  // Once the log is folded in, it is removed, and the journal on disk then holds all three
  // entries.
  EXPECT_FALSE(fs::exists(pending_journal_path(sessions, id)));
  EXPECT_EQ(load_session_journal(sessions, id)->entries.size(), 3u);
}


// A later run that organizes the organized folder into a folder on another
// file system (a tmpfs: each file copied there, then deleted here) carries
// the first run's files on: the first run's undo names that run instead of
// answering "Path not found", stays undoable, and once the later run is
// undone brings the tree back whole.
TEST(CommandDriver, AnUndoNamesTheRunThatCarriedItsFilesToAnotherFileSystem) {
  TempDir home;
  TempDir other;
  // Mounting needs privileges the test may lack, and in that case it is skipped rather than
  // failed.
  if (::mount("ordanex-test", other.path().c_str(), "tmpfs", 0, "size=16m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // Declared after other, so it is destroyed first: the tmpfs is detached before other's folder is
  // removed, also when an ASSERT below returns early.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{other.path()};
  make_tree(home);
  const fs::path tree = home / "tree";
  const auto before = tree_digest(tree);
  const std::regex session_id(R"re("sessionId":"([0-9a-f-]{36})")re");

  // S1 organizes the tree in place, into tree/Organized.
  const DriverOutput first =
      run_driver(home.path(), {call("analyze_folders", R"({"roots":[)" + quoted(tree) + "]}"), call("apply_plan"),
                               call("get_settings")});
  std::smatch s1;
  ASSERT_TRUE(std::regex_search(first.answers[1], s1, session_id)) << first.answers[1].substr(0, 300);
  const fs::path organized = tree / "Organized";
  ASSERT_TRUE(fs::is_directory(organized));
  // S2 organizes tree/Organized into a folder on the other file system.
  std::string settings = first.answers[2];
  ASSERT_TRUE(settings.starts_with(R"({"reply":)")) << settings.substr(0, 200);
  // Strips the leading {"reply": (9 characters) and the closing brace, which is 10 characters
  // removed in all, leaving just the settings object.
  settings = settings.substr(9, settings.size() - 10);
  // Switches the output from in place to a custom folder on the tmpfs; the ASSERT_NE stops the
  // test if the defaults are not spelled exactly this way.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {R"("outputMode":"inPlace")", R"("outputMode":"custom")"},
           {R"("customOutputDir":null)", R"("customOutputDir":)" + quoted(other.path() / "out2")}}) {
    const auto at = settings.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << settings;
    settings.replace(at, from.size(), to);
  }
  fs::create_directories(other.path() / "out2");
  const DriverOutput second = run_driver(
      home.path(), {call("save_settings", R"({"settings":)" + settings + "}"),
                    call("analyze_folders", R"({"roots":[)" + quoted(organized) + "]}"), call("apply_plan")});
  std::smatch s2;
  ASSERT_TRUE(std::regex_search(second.answers[2], s2, session_id)) << second.answers[2].substr(0, 300);
  const auto carried = load_session_journal(home / "data/com.vindrel.ordanex/sessions", s2[1].str());
  ASSERT_TRUE(carried && !carried->entries.empty());
  // Every transfer crosses file systems, so each one is a copy followed by a delete rather than a
  // rename.
  for (const JournalEntry& entry : carried->entries) EXPECT_EQ(entry.kind, TransferKind::kCopyDelete);

  // Each undo runs in a new process of its own.
  const auto undo = [&](const std::smatch& session) {
    return run_driver(home.path(), {call("undo_session", R"({"sessionId":")" + session[1].str() + R"("})")})
        .answers[0];
  };
  // S1's files now sit on the tmpfs, so all five fail and none are restored, and the answer names
  // the run that moved them.
  const std::string named = undo(s1);
  EXPECT_TRUE(std::regex_search(named, std::regex(R"re("restored":0,"failed":5,)re"))) << named;
  // The later run is named as History shows it, not by an id History never shows.
  EXPECT_TRUE(named.find("A later session (" + session_label(carried->meta, list_session_metas(home / "data/com.vindrel.ordanex/sessions")) +
                        ") moved the file at ") != std::string::npos)
      << named;
  EXPECT_EQ(named.find(s2[1].str()), std::string::npos) << named;
  EXPECT_EQ(named.find("Path not found"), std::string::npos) << named;
  // The failed undo leaves S1 unreverted, which is why it can be run again after S2 has been
  // undone.
  EXPECT_FALSE(load_session_journal(home / "data/com.vindrel.ordanex/sessions", s1[1].str())->meta.reverted);
  // Undoing S2 brings the files back into tree/Organized, and only after that can S1 restore all
  // five to their places in tree.
  EXPECT_TRUE(std::regex_search(undo(s2), std::regex(R"re("restored":5,"failed":0,)re")));
  EXPECT_TRUE(std::regex_search(undo(s1), std::regex(R"re("restored":5,"failed":0,)re")));
  EXPECT_EQ(tree_digest(tree), before);
  // Accepts out2 either left empty or removed altogether.
  EXPECT_TRUE(tree_digest(other.path() / "out2").empty() || !fs::exists(other.path() / "out2"));
}

}  // namespace
}  // namespace ordanex
