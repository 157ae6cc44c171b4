/*
 * Checks the CPU-painting decision table and the render-node probe against a temporary folder made
 * for this process.
 */
#include "app/page_painting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace ordanex {
namespace {

TEST(PagePainting, PaintsWithTheCpuOnlyWithoutAGpuAndWithoutTheUsersOwnChoice) {
  EXPECT_TRUE(should_paint_with_cpu(false, nullptr));
  EXPECT_FALSE(should_paint_with_cpu(true, nullptr));
  EXPECT_FALSE(should_paint_with_cpu(false, "0")) << "the user's choice stands";
  EXPECT_FALSE(should_paint_with_cpu(true, "1"));

  // The process id in the folder name keeps parallel test runs from sharing one folder.
  const auto dri = std::filesystem::temp_directory_path() / ("ordanex-dri-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dri);
  EXPECT_FALSE(has_gpu_device(dri.string())) << "no folder";
  std::filesystem::create_directories(dri / "by-path");
  // A card node and a subfolder alone must not count as a GPU device; only a name starting with
  // renderD does.
  std::ofstream(dri / "card0") << "";
  EXPECT_FALSE(has_gpu_device(dri.string())) << "only a render node counts";
  std::ofstream(dri / "renderD128") << "";
  EXPECT_TRUE(has_gpu_device(dri.string()));
  std::filesystem::remove_all(dri);
}

}  // namespace
}  // namespace ordanex
