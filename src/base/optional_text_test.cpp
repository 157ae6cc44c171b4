/*
 * Checks that OptionalText behaves like the std::optional<std::string> it replaces: its size, each
 * construction and assignment path, deep copies, moves and equality. Most checks compare it with a
 * std::optional built alongside it, so every accessor runs in both the present and the absent
 * state. The table of cases holds OptionalText by value, so building it also exercises moves.
 */
#include "base/optional_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ordanex {
namespace {

// Repeats the header's static_assert, so a change in size also shows as a named test failure.
TEST(OptionalText, StaysAsSmallAsOnePointer) { EXPECT_EQ(sizeof(OptionalText), sizeof(void*)); }

// Every way of making a value, with what it must then read as.
TEST(OptionalText, ConstructedAndAssignedValuesReadAsTheOptionalTheyReplace) {
  struct Case {
    const char* what;
    OptionalText value;
    std::optional<std::string> expected;
  };
  std::string long_text(100, 'x');  // beyond any small-string buffer
  std::vector<Case> cases;
  cases.push_back({"default", OptionalText{}, std::nullopt});
  cases.push_back({"nullopt", OptionalText{std::nullopt}, std::nullopt});
  // An empty string is a present value, distinct from an absent one.
  cases.push_back({"empty text is a value", OptionalText{std::string{}}, std::string{}});
  cases.push_back({"literal", OptionalText{"a.pdf"}, "a.pdf"});
  cases.push_back({"long text", OptionalText{long_text}, long_text});
  cases.push_back({"from empty optional", OptionalText{std::optional<std::string>{}}, std::nullopt});
  cases.push_back({"from set optional", OptionalText{std::optional<std::string>{"b"}}, "b"});
  {
    OptionalText t;
    t = std::string("set");
    // The move hands the text over to the case and leaves t empty.
    cases.push_back({"assigned text", std::move(t), "set"});
  }
  {
    OptionalText t{"old"};
    t = "new";
    // Assigning over an existing text writes through the pointer already held rather than
    // allocating anew.
    cases.push_back({"assigned over a text", std::move(t), "new"});
  }
  {
    OptionalText t{"x"};
    t = std::nullopt;
    cases.push_back({"assigned nullopt", std::move(t), std::nullopt});
  }
  {
    OptionalText t{"x"};
    t.reset();
    cases.push_back({"reset", std::move(t), std::nullopt});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.value.has_value(), c.expected.has_value());
    EXPECT_EQ(static_cast<bool>(c.value), c.expected.has_value());
    EXPECT_EQ(c.value == std::nullopt, !c.expected.has_value());
    EXPECT_EQ(c.value.to_optional(), c.expected);
    EXPECT_EQ(c.value.value_or("fallback"), c.expected.value_or("fallback"));
    // Comparison with std::optional counts two absent values as equal and an absent value as
    // unequal to any text.
    EXPECT_TRUE(c.value == c.expected);
    if (c.expected) {
      EXPECT_EQ(*c.value, *c.expected);
      EXPECT_EQ(c.value->size(), c.expected->size());
      EXPECT_TRUE(c.value == *c.expected);
      EXPECT_EQ(c.value.value(), *c.expected);
    } else {
      // value() must throw where * would be undefined; the void cast keeps the discarded result
      // from being warned about.
      EXPECT_THROW((void)c.value.value(), std::bad_optional_access);
    }
  }
}

TEST(OptionalText, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
  OptionalText original{"report.pdf"};
  // A deep copy, so appending to copy below must leave original unchanged.
  OptionalText copy = original;
  *copy += ".bak";
  EXPECT_EQ(*original, "report.pdf");
  EXPECT_EQ(*copy, "report.pdf.bak");

  OptionalText assigned;
  assigned = original;
  EXPECT_EQ(assigned, original);
  // Exercises the this != &other branch of copy assignment.
  assigned = assigned;  // self-assignment keeps the text
  EXPECT_EQ(*assigned, "report.pdf");

  OptionalText empty;
  // Copying an absent value over a present one makes it absent.
  assigned = empty;
  EXPECT_FALSE(assigned.has_value());

  OptionalText moved = std::move(original);
  EXPECT_EQ(*moved, "report.pdf");
  // The defaulted move of the unique_ptr leaves the source null, so it reads as absent.
  EXPECT_FALSE(original.has_value());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
}

TEST(OptionalText, EqualityTellsAbsentFromEmptyAndComparesText) {
  struct Case {
    OptionalText a;
    OptionalText b;
    bool equal;
  };
  // {} is absent and std::string{} is a present empty text, so the second row is unequal while the
  // third is equal.
  const std::vector<Case> cases = {
      {{}, {}, true},     {{}, std::string{}, false}, {std::string{}, std::string{}, true},
      {"a", "a", true},   {"a", "b", false},          {"a", {}, false},
      {"a", "ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.value_or("<none>") + " vs " + c.b.value_or("<none>"));
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    // C++20 rewrites b == a and != from the declared operator==, so every case is checked in both
    // orders.
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
  EXPECT_FALSE(OptionalText{} == std::string{});
  EXPECT_TRUE(OptionalText{""} == std::string{});
  // The text is on the left here, which works only through the C++20 reversed candidate.
  EXPECT_TRUE(std::string("x") == OptionalText{"x"});
  EXPECT_TRUE(std::nullopt == OptionalText{});
  EXPECT_TRUE(OptionalText{"x"} != std::nullopt);
}

}  // namespace
}  // namespace ordanex
