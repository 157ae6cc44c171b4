/*
 * Checks split_reply by cutting JSON values and rebuilding them the way the page does, across
 * compact and indented text, fixed cases and random nested values cut at small sizes. Checks
 * ReplyParts too: each part is handed over once in any order, the last take forgets its reply,
 * forget_all drops every reply, a burst of a thousand replies is all kept, and the oldest replies
 * go only once the byte bound is passed.
 */
#include "app/reply_parts.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <random>

namespace ordanex {
namespace {

using nlohmann::json;

// What the page does with a parted reply: the head, then each part's items
// appended to the array its keys lead to.
json put_together(const SplitReply& split) {
  // Each part's "at" keys are walked from the root with at(), which throws on a missing key, so a
  // part naming a wrong path fails the test rather than creating a new member.
  json value = json::parse(split.head);
  for (const std::string& text : split.parts) {
    const json part = json::parse(text);
    json* target = &value;
    // An empty "at" leaves the target at the root itself, the case of a long array at the top.
    for (const json& key : part.at("at")) target = &target->at(key.get<std::string>());
    EXPECT_TRUE(target->is_array()) << text.substr(0, 80);
    for (const json& item : part.at("items")) target->push_back(item);
  }
  return value;
}

json moved_items(int count) {
  json items = json::array();
  for (int i = 0; i < count; ++i) {
    // The source path holds quotes, brackets, braces, a comma and a backslash, so a splitter that
    // counts brackets without reading JSON strings would cut in the wrong place.
    items.push_back({{"fileName", "file" + std::to_string(i) + ".txt"},
                     {"sourcePath", "/home/u/tree/group" + std::to_string(i % 30) + "/part \"b\"/[x],{y}\\"},
                     {"renamed", i % 7 == 0},
                     {"size", i * 1000}});
  }
  return items;
}

TEST(SplitReply, GivesBackTheValueFromItsHeadAndParts) {
  struct Case {
    const char* name;
    json value;
    std::size_t part_bytes;
    std::size_t parts_at_least;  // 0: not split
  };
  // The long arrays sit at the top, two objects deep and under a key holding a quote and a
  // bracket; "failures" and "logs" stay short, so they should remain in the head.
  const json summary = {{"sessionId", "s-1"},
                        {"movedItems", moved_items(400)},
                        {"failures", json::array({{{"sourcePath", "/a"}, {"message", "gone"}}})},
                        {"logs", json::array({"[1] \"quoted\" ]", "ünï ✓ 文件", "{", "}", "\\"})},
                        {"nested", {{"deeper", {{"items", moved_items(300)}}}, {"n", nullptr}}},
                        {"weird \"key\" ]", moved_items(200)}};
  // A zero in parts_at_least expects no cut: a long string with only short arrays gives nothing,
  // and so does an array whose single item alone exceeds the part size.
  const Case cases[] = {
      {"a small reply goes whole", summary, 1 << 20, 0},
      {"an object with long arrays, nested and under odd keys", summary, 4096, 20},
      {"a long array at the top", moved_items(500), 8192, 5},
      {"arrays of arrays split by whole items", json::array({moved_items(50), moved_items(50), moved_items(50)}), 9000, 2},
      {"an item longer than a part goes alone", json::array({moved_items(100), 1, moved_items(2)}), 200, 3},
      {"a long text and no array", json{{"text", std::string(50000, 'x')}, {"list", {1, 2}}}, 1000, 0},
      {"a single long item", json::array({std::string(50000, 'x')}), 1000, 0},
  };
  for (const Case& c : cases) {
    // Indent -1 writes compact text and 2 writes indented text, so whitespace between tokens must
    // not change the parts' items.
    for (const int indent : {-1, 2}) {
      const std::string text = c.value.dump(indent);
      const auto split = split_reply(text, c.part_bytes);
      if (c.parts_at_least == 0) {
        EXPECT_FALSE(split.has_value()) << c.name;
        continue;
      }
      ASSERT_TRUE(split.has_value()) << c.name;
      EXPECT_GE(split->parts.size(), c.parts_at_least) << c.name;
      // A head at most a quarter of the text shows that the long arrays' items really left it.
      EXPECT_LE(split->head.size(), text.size() / 4) << c.name;
      EXPECT_EQ(put_together(*split), c.value) << c.name << " (indent " << indent << ")";
    }
  }
}

TEST(SplitReply, PartsStayNearTheirSizeAndRandomValuesComeBackWhole) {
  const std::string text = json{{"movedItems", moved_items(3000)}, {"logs", moved_items(1000)}}.dump();
  const auto split = split_reply(text, 16384);
  ASSERT_TRUE(split.has_value());
  // The 64 bytes of slack leave room for each part's wrapper around its items.
  for (const std::string& part : split->parts) EXPECT_LE(part.size(), 16384u + 64u);

  // Values of every kind, nested at random, cut at many sizes.
  std::mt19937 random(20261215);
  const std::function<json(int)> make = [&](int depth) -> json {
    // Past depth 3 only scalars (cases 0 to 3) are picked, so the recursion always ends.
    switch (depth > 3 ? random() % 4 : random() % 6) {
      case 0: return static_cast<int>(random() % 1000) - 500;
      case 1: return std::string(random() % 12, "a\"]}[{,\\:x"[random() % 10]);
      case 2: return random() % 2 == 0 ? json(nullptr) : json(random() % 2 == 0);
      case 3: return 0.5 * static_cast<double>(random() % 100);
      case 4: {
        json array = json::array();
        for (unsigned i = random() % 40; i > 0; --i) array.push_back(make(depth + 1));
        return array;
      }
      default: {
        json object = json::object();
        // Keys carry a quote and only nine digits, so a repeated key overwrites its member and the
        // value compared is the object as finally built.
        for (unsigned i = random() % 6; i > 0; --i) object["k\"" + std::to_string(random() % 9)] = make(depth + 1);
        return object;
      }
    }
  };
  int cut = 0;
  for (int round = 0; round < 200; ++round) {
    const json value = make(0);
    const std::string random_text = value.dump();
    // Small part sizes make most random values long enough to be cut.
    for (const std::size_t part_bytes : {16u, 64u, 512u}) {
      if (const auto random_split = split_reply(random_text, part_bytes)) {
        ++cut;
        EXPECT_EQ(put_together(*random_split), value) << random_text;
      }
    }
  }
  EXPECT_GT(cut, 100) << "most random values are long enough to be cut";
}

TEST(ReplyPartsTest, HandsEachPartOverOnceAndForgetsWhatNobodyAsksFor) {
  ReplyParts kept;
  // Part 1 is taken before part 0: the page may ask in any order.
  const std::uint64_t first = kept.keep({"a", "b"});
  EXPECT_EQ(kept.take(first, 1), "b");
  EXPECT_EQ(kept.take(first, 1), std::nullopt) << "a part goes once";
  EXPECT_EQ(kept.take(first, 2), std::nullopt) << "no such part";
  EXPECT_EQ(kept.take(first + 99, 0), std::nullopt) << "no such reply";
  EXPECT_EQ(kept.take(first, 0), "a");
  EXPECT_EQ(kept.take(first, 0), std::nullopt) << "the last part forgot the reply";

  const std::uint64_t unasked = kept.keep({"c"});
  kept.forget_all();
  EXPECT_EQ(kept.take(unasked, 0), std::nullopt) << "the page went away";

  EXPECT_EQ(parted_reply_envelope("{\"logs\":[]}", 3, 7), R"({"ok":true,"value":{"logs":[]},"parts":3,"reply":7})");
}

TEST(ReplyPartsTest, KeepsEveryReplyOfABurstWhateverTheirNumber) {
  ReplyParts kept;
  std::vector<std::uint64_t> ids;
  // A thousand replies of four bytes each stay far under the default bound, and taking them newest
  // first shows that none is dropped by count.
  for (int i = 0; i < 1000; ++i) ids.push_back(kept.keep({"a" + std::to_string(i), "b" + std::to_string(i)}));
  for (int i = 999; i >= 0; --i) {
    EXPECT_EQ(kept.take(ids[i], 1), "b" + std::to_string(i));
    EXPECT_EQ(kept.take(ids[i], 0), "a" + std::to_string(i));
  }
}

TEST(ReplyPartsTest, DropsTheOldestRepliesOnlyBeyondTheBytesKept) {
  // Ten bytes kept at most; each reply holds four in two parts of two.
  ReplyParts kept(10);
  const std::uint64_t r1 = kept.keep({"1a", "1b"});
  const std::uint64_t r2 = kept.keep({"2a", "2b"});
  EXPECT_EQ(kept.take(r1, 0), "1a") << "eight bytes kept, then six";
  const std::uint64_t r3 = kept.keep({"3a", "3b"});
  EXPECT_EQ(kept.take(r1, 1), "1b") << "ten bytes: nothing dropped";
  // Before this keep, r2 and r3 hold eight bytes (r1 was forgotten with its last part); r4 brings
  // twelve, so r2 goes, leaving eight.
  const std::uint64_t r4 = kept.keep({"4a", "4b"});
  EXPECT_EQ(kept.take(r2, 0), std::nullopt) << "twelve bytes: the oldest reply went";
  EXPECT_EQ(kept.take(r3, 0), "3a");
  EXPECT_EQ(kept.take(r4, 1), "4b");

  // A reply longer than the bound alone is kept, and the older ones go.
  const std::uint64_t long_reply = kept.keep({std::string(11, 'x'), "y"});
  // After 3a and 4b were taken, r3 and r4 hold two bytes each; the long reply's twelve bring
  // sixteen, r3 and r4 go, and twelve remain, still above ten, since the newest reply always
  // stays.
  EXPECT_EQ(kept.take(r3, 1), std::nullopt);
  EXPECT_EQ(kept.take(r4, 0), std::nullopt);
  EXPECT_EQ(kept.take(long_reply, 0), std::string(11, 'x'));
  // What it still holds (one byte) leaves room for more.
  const std::uint64_t r5 = kept.keep({"5a", "5b"});
  EXPECT_EQ(kept.take(long_reply, 1), "y");
  EXPECT_EQ(kept.take(r5, 0), "5a");
}

}  // namespace
}  // namespace ordanex
