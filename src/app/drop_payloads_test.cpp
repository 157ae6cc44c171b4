/*
 * Checks that only local file URIs become paths, with their escapes decoded, and that the drag
 * payloads carry quoted paths and rounded positions.
 */
#include "app/drop_payloads.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

TEST(DropPayloadsTest, OnlyLocalFilesBecomePaths) {
  const std::vector<std::string> uris{
      "file:///home/u/Photos",
      "file:///home/u/My%20Files/%C3%A4",  // escapes decoded
      "file://localhost/tmp/x",
      "file://otherhost/share/y",  // another machine: not a local path
      "https://example.com/a.jpg",
      "not a uri",
  };
  EXPECT_EQ(local_paths_of_uris(uris),
            (std::vector<std::string>{"/home/u/Photos", "/home/u/My Files/ä", "/tmp/x"}));
}

TEST(DropPayloadsTest, PayloadsCarryPathsAndPosition) {
  // The quotes inside the second path must come out escaped, and 20.6 rounds to 21.
  EXPECT_EQ(drag_paths_payload({"/a", "/b \"c\""}, 10.4, 20.6),
            R"({"paths":["/a","/b \"c\""],"position":{"x":10,"y":21}})");
  // An empty list still yields an empty paths array, not a missing key.
  EXPECT_EQ(drag_paths_payload({}, 0, 0), R"({"paths":[],"position":{"x":0,"y":0}})");
  EXPECT_EQ(drag_position_payload(3, 4), R"({"position":{"x":3,"y":4}})");
}

}  // namespace
}  // namespace ordanex
