/*
 * Tests ReasonList, an ordered list of reason texts whose equal contents are kept as one shared
 * stored copy. Lists built from a brace list, a vector, with() or push_back compare equal, hand
 * out the same texts() object, and take one pointer of space. The other tests cover what makes
 * lists unequal, the read-only sequence interface, that adding a text leaves other holders' lists
 * unchanged, and that threads building lists at once agree on the stored copies.
 */
#include "classifier/reason_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace ordanex {
namespace {

// Copies the texts into a vector, so EXPECT_EQ compares and prints contents independently of
// ReasonList's own operator==.
std::vector<std::string> texts_of(const ReasonList& list) { return {list.begin(), list.end()}; }

TEST(ReasonList, EqualListsShareOneStoredCopyHoweverTheyWereBuilt) {
  const std::vector<std::string> from_file = {"Extension .jpg", "File signature confirms the type"};
  ReasonList step_by_step;
  step_by_step.push_back("Extension .jpg");
  step_by_step.push_back(std::string("File signature ") + "confirms the type");

  const ReasonList lists[] = {
      ReasonList{"Extension .jpg", "File signature confirms the type"},
      ReasonList(from_file),
      ReasonList{"Extension .jpg"}.with("File signature confirms the type"),
      step_by_step,
  };
  for (const ReasonList& list : lists) {
    EXPECT_EQ(list, lists[0]);
    // Equal lists must hand out the very same stored vector, so the address of texts() is
    // compared, not only its contents.
    EXPECT_EQ(&list.texts(), &lists[0].texts()) << "one stored copy";
    EXPECT_EQ(texts_of(list), from_file);
  }
  // The list is no larger than one pointer-sized handle to its stored copy.
  EXPECT_EQ(sizeof(ReasonList), sizeof(void*));
}

TEST(ReasonList, ListsDifferWhenTheirTextsOrTheirOrderDiffer) {
  struct Case {
    const char* name;
    ReasonList a;
    ReasonList b;
  };
  // Joining the texts into one string would merge the "ab" case with "a", "b", and cutting a text
  // at a zero byte would merge the last case; an empty text still counts as one reason.
  const Case cases[] = {
      {"another text", {"Extension .jpg"}, {"Extension .png"}},
      {"another order", {"a", "b"}, {"b", "a"}},
      {"one list a prefix of the other", {"a"}, {"a", "b"}},
      {"the same characters split otherwise", {"ab"}, {"a", "b"}},
      {"an empty text is a reason", {}, {""}},
      {"texts differ only after a zero byte", {std::string_view("a\0b", 3)}, {std::string_view("a\0c", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.a == c.b) << c.name;
    EXPECT_NE(texts_of(c.a), texts_of(c.b)) << c.name;
  }
}

TEST(ReasonList, ReadsLikeASequenceOfTexts) {
  const ReasonList none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_TRUE(none.texts().empty());
  EXPECT_EQ(none, ReasonList{});
  EXPECT_EQ(none, ReasonList(std::vector<std::string>{}));

  const ReasonList three{"Extension .mp3", "File signature confirms the type", "Detected from file metadata"};
  EXPECT_FALSE(three.empty());
  EXPECT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], "Extension .mp3");
  EXPECT_EQ(three[1], "File signature confirms the type");
  EXPECT_EQ(three.back(), "Detected from file metadata");
  EXPECT_EQ(three.end() - three.begin(), 3);
}

TEST(ReasonList, AddingAReasonLeavesEveryOtherHolderItsList) {
  const ReasonList base{"Extension .pdf"};
  ReasonList copy = base;
  const ReasonList longer = base.with("Filename contains \"invoice\"");
  // push_back on a copy changes only that copy: base keeps its one text, and longer, made from
  // base by with(), keeps its own two.
  copy.push_back("Content mentions \"total\"");

  EXPECT_EQ(texts_of(base), std::vector<std::string>{"Extension .pdf"});
  EXPECT_EQ(texts_of(longer), (std::vector<std::string>{"Extension .pdf", "Filename contains \"invoice\""}));
  EXPECT_EQ(texts_of(copy), (std::vector<std::string>{"Extension .pdf", "Content mentions \"total\""}));

  // A text added from a buffer that is then reused keeps its own copy.
  std::string buffer = "Extension .flac";
  const ReasonList from_buffer = ReasonList{}.with(buffer);
  buffer = "overwritten";
  EXPECT_EQ(from_buffer[0], "Extension .flac");
  EXPECT_EQ(from_buffer, ReasonList{"Extension .flac"});
}

// The classification's workers build the same few lists, and some of their
// own, all at once: every thread must end up with the one stored copy of
// each list and the right texts (the sanitizer builds watch the table).
TEST(ReasonList, ThreadsBuildingTheSameAndTheirOwnListsAtOnceAgree) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  struct Built {
    std::vector<ReasonList> shared;
    std::vector<ReasonList> own;
  };
  std::vector<Built> built(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own slot of `built`, which is sized before any thread starts so
    // the captured reference stays valid; slots are read only after every join.
    threads.emplace_back([t, &out = built[t]] {
      for (int round = 0; round < kRounds; ++round) {
        ReasonList shared{"Extension .jpg"};
        // round % 17 gives 17 shared texts, so every thread builds each shared list many times
        // while the other threads build it too.
        shared.push_back("Shared reason " + std::to_string(round % 17));
        out.shared.push_back(shared);
        out.own.push_back(shared.with("Thread " + std::to_string(t) + " round " + std::to_string(round)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string shared_text = "Shared reason " + std::to_string(round % 17);
      const ReasonList& shared = built[t].shared[round];
      EXPECT_EQ(shared, built[0].shared[round]);
      // The same round gives the same texts in every thread, so all threads must be handed the one
      // stored copy.
      EXPECT_EQ(&shared.texts(), &built[0].shared[round].texts());
      EXPECT_EQ(texts_of(shared), (std::vector<std::string>{"Extension .jpg", shared_text}));

      const ReasonList& own = built[t].own[round];
      EXPECT_EQ(own.size(), 3u);
      EXPECT_EQ(own.back(), "Thread " + std::to_string(t) + " round " + std::to_string(round));
      // Thread 0 is the reference; its own lists name thread 0, so no other thread's list from the
      // same round may equal them.
      if (t > 0) {
        EXPECT_FALSE(own == built[0].own[round]);
      }
    }
  }
}

}  // namespace
}  // namespace ordanex
