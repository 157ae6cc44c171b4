/*
 * Tests the learned rules store and its JSON reader: creating and counting rules, folder names,
 * hits that stop at the 32-bit maximum, and setting aside unreadable or huge files. It also checks
 * that counts from several processes all arrive. A central check is that gathering corrections in
 * LearnedCorrections and recording them once leaves the same file text as recording them one at a
 * time.
 */
#include "rules/learned_rules_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "fs/test_children.hpp"
#include "rules/learned_rules_json.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// The extension is taken without its dot through substr(1), so every path given here must have an
// extension.
ScannedFile file_at(std::string path) {
  ScannedFile file;
  file.path = path;
  file.name = std::filesystem::path(path).filename().string();
  file.extension = std::filesystem::path(path).extension().string().substr(1);
  return file;
}

TEST(LearnedRulesStore, CorrectionsCreateCountAndAppend) {
  TempDir dir;
  EXPECT_TRUE(load_learned_rules(dir.path()).empty());
  const ScannedFile invoice = file_at("/home/u/Invoices/a.pdf");

  // The first correction appends one rule with a single hit under folder "Invoices".
  ASSERT_TRUE(record_learned_correction(dir.path(), invoice, "documents"));
  EXPECT_EQ(load_learned_rules(dir.path()), (std::vector<LearnedRule>{{"pdf", "Invoices", "documents", 1}}));

  ASSERT_TRUE(record_learned_correction(dir.path(), invoice, "documents"));
  // The same file with another category is a new key and so appends a rule. "invoices" below
  // differs from "Invoices" only in case, but keys compare byte for byte, so it makes a third
  // rule.
  ASSERT_TRUE(record_learned_correction(dir.path(), invoice, "pdf"));
  ASSERT_TRUE(record_learned_correction(dir.path(), file_at("/home/u/invoices/b.pdf"), "documents"));
  EXPECT_EQ(load_learned_rules(dir.path()), (std::vector<LearnedRule>{{"pdf", "Invoices", "documents", 2},
                                                                      {"pdf", "Invoices", "pdf", 1},
                                                                      {"pdf", "invoices", "documents", 1}}));
  // The stored form is pretty objects with keys in field order and no final newline.
  EXPECT_EQ(dir.read("learned_rules.json"),
            "{\n  \"rules\": [\n"
            "    {\n      \"extension\": \"pdf\",\n      \"parentFolder\": \"Invoices\",\n"
            "      \"categoryId\": \"documents\",\n      \"hits\": 2\n    },\n"
            "    {\n      \"extension\": \"pdf\",\n      \"parentFolder\": \"Invoices\",\n"
            "      \"categoryId\": \"pdf\",\n      \"hits\": 1\n    },\n"
            "    {\n      \"extension\": \"pdf\",\n      \"parentFolder\": \"invoices\",\n"
            "      \"categoryId\": \"documents\",\n      \"hits\": 1\n    }\n"
            "  ]\n}");
}

TEST(LearnedRulesStore, FolderNameOfTheCorrectedFile) {
  EXPECT_EQ(correction_folder_name("/home/u/Invoices/a.pdf"), "Invoices");
  EXPECT_EQ(correction_folder_name("/a.pdf"), "");  // the root has no name
  EXPECT_EQ(correction_folder_name("a.pdf"), std::nullopt);
  // The parent's name is not valid UTF-8, so it is recorded as the empty text.
  EXPECT_EQ(correction_folder_name("/x/\xff\xfe/a.pdf"), "");
}

TEST(LearnedRulesStore, HitsStopAtTheLargestCount) {
  TempDir dir;
  const auto max = std::numeric_limits<std::uint32_t>::max();
  // The store starts at the largest 32-bit count. One more correction must leave the count there
  // instead of wrapping to 0.
  dir.write("learned_rules.json", R"({"rules":[{"extension":"pdf","parentFolder":"x","categoryId":"pdf","hits":)" +
                                      std::to_string(max) + "}]}");
  ASSERT_TRUE(record_learned_correction(dir.path(), file_at("/x/a.pdf"), "pdf"));
  EXPECT_EQ(load_learned_rules(dir.path())[0].hits, max);
}

TEST(LearnedRulesStore, UnreadableStoreIsSetAside) {
  TempDir dir;
  const std::string damaged = R"({"rules":[{"extension":"pdf","categoryId":"pdf"}]})";  // no hits
  dir.write("learned_rules.json", damaged);
  EXPECT_TRUE(load_learned_rules(dir.path()).empty());
  // Recording sets the damaged file aside and leaves a store holding only the new rule.
  ASSERT_TRUE(record_learned_correction(dir.path(), file_at("/x/a.txt"), "documents"));
  EXPECT_EQ(dir.read("learned_rules.invalid.json"), damaged);
  EXPECT_EQ(load_learned_rules(dir.path()), (std::vector<LearnedRule>{{"txt", "x", "documents", 1}}));
}

TEST(LearnedRulesStore, CorrectionsFromSeveralProcessesAreAllCounted) {
  TempDir dir;
  constexpr int kProcesses = 3, kEach = 30;
  // Three processes each make 30 rules of their own, with unique extensions, and add 30 hits to
  // the shared pdf rule. That gives 90 + 1 = 91 rules, and the shared rule ends with 90 hits.
  fs_testing::TestChildren children(kProcesses, [&](int process) {
    for (int i = 0; i < kEach; ++i) {
      // Every process adds rules of its own and counts hits on a shared one.
      const std::string own = "/x/a.e" + std::to_string(process) + "_" + std::to_string(i);
      if (!record_learned_correction(dir.path(), file_at(own), "documents")) return 1;
      if (!record_learned_correction(dir.path(), file_at("/x/shared.pdf"), "pdf")) return 1;
    }
    return 0;
  });
  EXPECT_EQ(children.wait(), std::vector<int>(kProcesses, 0));
  const auto rules = load_learned_rules(dir.path());
  EXPECT_EQ(rules.size(), std::size_t{kProcesses * kEach + 1});
  const auto shared = std::ranges::find(rules, std::string("pdf"), &LearnedRule::extension);
  ASSERT_NE(shared, rules.end());
  EXPECT_EQ(shared->hits, std::uint32_t{kProcesses * kEach});
}

TEST(LearnedRulesStore, AHugeStoreIsUnreadableAndSetAside) {
  TempDir dir;
  const auto path = dir.write("learned_rules.json", "");
  // 100 << 30 bytes is far over the 64 MiB read limit.
  std::filesystem::resize_file(path, 100ull << 30);
  EXPECT_TRUE(load_learned_rules(dir.path()).empty());
  ASSERT_TRUE(record_learned_correction(dir.path(), file_at("/x/a.txt"), "documents"));
  EXPECT_EQ(load_learned_rules(dir.path()), (std::vector<LearnedRule>{{"txt", "x", "documents", 1}}));
  EXPECT_EQ(std::filesystem::file_size(dir / "learned_rules.invalid.json"), 100ull << 30);
}

// Corrections gathered and recorded together leave exactly the store that
// recording them one at a time, in the same order, leaves.
TEST(LearnedRulesStore, GatheredCorrectionsRecordAsOneByOne) {
  const auto max = std::numeric_limits<std::uint32_t>::max();
  // Two rules share the key pdf/Invoices/documents, with 3 and 7 hits, so only the first may be
  // raised. The rules at max - 1 and max test saturation: max - 1 plus 3 corrections stops at max,
  // and max plus 1 stays at max.
  const std::string existing = R"({"rules":[)"
                               R"(["pdf","Invoices","documents",3],)"
                               R"(["pdf","Invoices","pdf",)" +
                               std::to_string(max - 1) +
                               "],"
                               R"(["txt","x","documents",)" +
                               std::to_string(max) +
                               "],"
                               R"(["pdf","Invoices","documents",7],)"
                               R"(["pdf","invoices","documents",1]]})";
  struct Correction {
    const char* path;
    const char* category;
  };
  struct Case {
    const char* name;
    std::string store;  // "" for none
    std::vector<Correction> corrections;
  };
  // In the first case, "/a/x/1.txt" and "/b/x/3.txt" share folder name x and form one rule with 2
  // hits. "/6.pdf" and the non-UTF-8 folder both give folder "", so they share a rule. "7.pdf" has
  // no folder at all. In the second case, "/h/INVOICES/g.pdf" appends a new rule.
  const std::vector<Case> cases = {
      {"no store: new rules in the order first met, each counted",
       "",
       {{"/a/x/1.txt", "documents"},
        {"/a/y/2.jpg", "images"},
        {"/b/x/3.txt", "documents"},
        {"/a/y/4.jpg", "design"},
        {"/a/y/5.jpg", "images"},
        {"/6.pdf", "pdf"},
        {"7.pdf", "pdf"},
        {"/c/X/8.txt", "documents"},
        {"/q/\xff\xfe/9.pdf", "pdf"}}},
      {"existing rules: the first of a key is raised, and stops at the largest count",
       existing,
       {{"/h/Invoices/a.pdf", "documents"},
        {"/h/Invoices/b.pdf", "pdf"},
        {"/h/Invoices/c.pdf", "pdf"},
        {"/h/Invoices/d.pdf", "pdf"},
        {"/x/e.txt", "documents"},
        {"/h/Invoices/f.pdf", "documents"},
        {"/h/INVOICES/g.pdf", "documents"}}},
      {"an unreadable store is set aside once",
       R"({"rules":[{"extension":"pdf","categoryId":"pdf"}]})",
       {{"/x/a.txt", "documents"}, {"/x/b.txt", "documents"}, {"/y/c.txt", "code"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir gathered_dir, one_by_one_dir;
    // An empty store text means no file is written and the store starts missing.
    if (!c.store.empty()) {
      gathered_dir.write("learned_rules.json", c.store);
      one_by_one_dir.write("learned_rules.json", c.store);
    }
    LearnedCorrections gathered;
    for (const Correction& correction : c.corrections) {
      // The same corrections go to both folders: gathered in memory for one and recorded one by
      // one in the other.
      gathered.add(file_at(correction.path), correction.category);
      ASSERT_TRUE(record_learned_correction(one_by_one_dir.path(), file_at(correction.path), correction.category));
    }
    ASSERT_TRUE(record_learned_corrections(gathered_dir.path(), gathered));
    // Both stores must match byte for byte, and a set-aside file must exist in both or in neither.
    EXPECT_EQ(gathered_dir.read("learned_rules.json"), one_by_one_dir.read("learned_rules.json"));
    EXPECT_EQ(std::filesystem::exists(gathered_dir / "learned_rules.invalid.json"),
              std::filesystem::exists(one_by_one_dir / "learned_rules.invalid.json"));
    // Recording once sets an unreadable store aside once, so no numbered name is ever used.
    EXPECT_FALSE(std::filesystem::exists(gathered_dir / "learned_rules.invalid.1.json"));
  }
}

TEST(LearnedRulesStore, NothingGatheredWritesNothing) {
  TempDir dir;
  // An empty gathering returns before locking, so neither the store nor its ".lock" file is
  // created.
  ASSERT_TRUE(record_learned_corrections(dir.path(), LearnedCorrections{}));
  EXPECT_FALSE(std::filesystem::exists(dir / "learned_rules.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / "learned_rules.json.lock"));
}

TEST(LearnedRulesJson, ReaderTable) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  };
  // 4294967295 is the largest 32-bit value and is accepted, while 4294967296, one above it, is
  // rejected. Negative, fractional, five-element and three-element records all fail, as does a key
  // given twice.
  const Case cases[] = {
      {"parent folder absent", R"({"rules":[{"extension":"pdf","categoryId":"pdf","hits":1}]})", true},
      {"array form", R"({"rules":[["pdf",null,"pdf",0]]})", true},
      {"store as array", R"([[["pdf","x","pdf",4294967295]]])", true},
      {"hits missing", R"({"rules":[{"extension":"pdf","categoryId":"pdf"}]})", false},
      {"hits negative", R"({"rules":[["pdf",null,"pdf",-1]]})", false},
      {"hits above 32 bits", R"({"rules":[["pdf",null,"pdf",4294967296]]})", false},
      {"hits with a fraction", R"({"rules":[["pdf",null,"pdf",1.5]]})", false},
      {"array of five", R"({"rules":[["pdf",null,"pdf",1,1]]})", false},
      {"array of three", R"({"rules":[["pdf",null,"pdf"]]})", false},
      {"a key twice", R"({"rules":[{"extension":"a","extension":"b","categoryId":"pdf","hits":1}]})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(learned_store_from_json(c.text).has_value(), c.ok) << c.name;
  auto absent = learned_store_from_json(cases[0].text);
  ASSERT_TRUE(absent.has_value());
  // An absent parentFolder reads as none, not as the empty text.
  EXPECT_EQ((*absent)[0].parent_folder, std::nullopt);
}

}  // namespace
}  // namespace ordanex
