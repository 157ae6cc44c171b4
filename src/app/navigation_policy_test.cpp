/*
 * Runs a table of URIs, each with its window and gesture flags, through decide_navigation and
 * checks the verdict.
 */
#include "app/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

TEST(NavigationPolicyTest, OnlyTheOwnOriginShowsInTheView) {
  using enum NavigationVerdict;
  struct Case {
    const char* uri;
    bool new_window;
    bool user_gesture;
    NavigationVerdict expected;
  };
  // The cases cover the origin with and without a path, two look-alike hosts, a new window to the
  // own origin, the four external schemes in either letter case, an external link without a click,
  // and schemes that are always refused, including an empty URI.
  const Case cases[] = {
      {"ordanex://localhost/index.html", false, false, kAllow},
      {"ordanex://localhost/", false, true, kAllow},
      {"ordanex://localhost", false, false, kAllow},
      {"ordanex://localhost.example.com/index.html", false, false, kRefuse},
      {"ordanex://localhost@evil/index.html", false, false, kRefuse},
      {"ordanex://localhost/index.html", true, true, kRefuse},  // no second window of the page
      {"https://example.com/help", false, true, kOpenExternally},
      {"HTTP://example.com/", true, true, kOpenExternally},
      {"mailto:someone@example.com", true, true, kOpenExternally},
      {"tel:+30210000000", false, true, kOpenExternally},
      {"https://example.com/", false, false, kRefuse},  // a script cannot send the user away
      {"file:///home/u/dropped.html", false, true, kRefuse},
      {"file:///home/u/dropped.html", false, false, kRefuse},
      {"data:text/html,<script>x</script>", false, true, kRefuse},
      {"javascript:alert(1)", false, true, kRefuse},
      {"about:blank", false, false, kRefuse},
      {"ftp://example.com/", false, true, kRefuse},
      {"", false, true, kRefuse},
  };
  for (const Case& c : cases) {
    // The message prints the flags so that a failing case can be told apart from others with the
    // same URI.
    EXPECT_EQ(decide_navigation(c.uri, c.new_window, c.user_gesture), c.expected)
        << c.uri << " new_window=" << c.new_window << " gesture=" << c.user_gesture;
  }
}

}  // namespace
}  // namespace ordanex
