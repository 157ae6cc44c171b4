// Previews of large photos: ours against ImageMagick's `convert -thumbnail`.
//   ordanex-thumbnail-bench generate DIR COUNT   writes COUNT 6000 x 4000 photo-like JPEGs
//   ordanex-thumbnail-bench ours DIR [THREADS]   previews every .jpg, prints "ms peak_kib made"
//   ordanex-thumbnail-bench convert DIR          runs convert once per .jpg, prints "ms peak_kib made"
// Peak memory: this process's for ours, the largest child's for convert.
// The memory of one preview of a picture at the decode limit:
//   ordanex-thumbnail-bench picture KIND WIDTH HEIGHT FILE   writes one picture of one colour
//     (KIND: png-alpha, rle-bmp, progressive-jpeg, gif, webp-lossless, webp-lossy,
//      webp-lossy-alpha, webp-animated of two frames)
//   ordanex-thumbnail-bench peak FILE   previews FILE in a fresh process, prints "peak_kib made"
//   ordanex-thumbnail-bench one FILE    previews FILE in this process (what peak runs)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/jpeg_encoder.hpp"
#include "desktop/picture_fixtures.hpp"
#include "desktop/thumbnail.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> photos(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".jpg") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Smooth colour fields with a little grain, so the file compresses like a
// photo (a few MiB at quality 90), each photo a little different.
int generate(const fs::path& dir, int count) {
  constexpr std::uint32_t kWidth = 6000, kHeight = 4000;
  fs::create_directories(dir);
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 3);
  std::uint32_t grain = 1;
  for (int n = 0; n < count; ++n) {
    const double phase = n * 0.7;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        grain = grain * 1664525u + 1013904223u;
        const int noise = static_cast<int>(grain >> 29) - 4;
        const double fx = x / 400.0, fy = y / 300.0;
        std::uint8_t* p = &pixels[(std::size_t{y} * kWidth + x) * 3];
        p[0] = static_cast<std::uint8_t>(std::clamp(128 + 90 * std::sin(fx + phase) + noise, 0.0, 255.0));
        p[1] = static_cast<std::uint8_t>(std::clamp(128 + 80 * std::cos(fy - phase) + noise, 0.0, 255.0));
        p[2] = static_cast<std::uint8_t>(std::clamp(128 + 70 * std::sin(fx + fy) + noise, 0.0, 255.0));
      }
    }
    auto jpeg = ordanex::encode_baseline_jpeg(pixels.data(), kWidth, kHeight, kWidth * 3, 3, 90);
    if (!jpeg) return 1;
    char name[32];
    std::snprintf(name, sizeof name, "photo-%03d.jpg", n);
    std::ofstream(dir / name, std::ios::binary) << *jpeg;
  }
  return 0;
}

long peak_kib(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

int ours(const fs::path& dir, int threads) {
  const auto files = photos(dir);
  std::atomic<std::size_t> next{0};
  std::atomic<int> made{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < files.size(); i = next++) {
        if (ordanex::make_thumbnail_data_url(files[i])) ++made;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f %ld %d\n", ms, peak_kib(RUSAGE_SELF), made.load());
  return made.load() == static_cast<int>(files.size()) ? 0 : 1;
}

int convert(const fs::path& dir) {
  const auto files = photos(dir);
  const fs::path out = dir / "convert-out.jpg";
  int made = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& file : files) {
    std::vector<std::string> args = {"convert", file.string(), "-thumbnail", "96x96", out.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "convert", nullptr, nullptr, argv.data(), environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++made;
  }
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  fs::remove(out);
  std::printf("%.1f %ld %d\n", ms, peak_kib(RUSAGE_CHILDREN), made);
  return made == static_cast<int>(files.size()) ? 0 : 1;
}

int picture(const std::string& kind, std::uint32_t width, std::uint32_t height, const fs::path& file) {
  namespace fx = ordanex::fixtures;
  std::string bytes;
  if (kind == "png-alpha") bytes = fx::pixbuf_picture("png", width, height, true, 0x3366CC00);
  if (kind == "rle-bmp") bytes = fx::run_length_bmp(width, height);
  if (kind == "progressive-jpeg") bytes = fx::flat_jpeg(width, height, true);
  if (kind == "gif") bytes = fx::flat_gif(width, height);
  if (kind == "webp-lossless") bytes = fx::flat_lossless_webp(width, height, 0x33, 0x66, 0xCC, 0x80);
  if (kind == "webp-lossy") bytes = fx::pixbuf_picture("webp", width, height);
  if (kind == "webp-animated") bytes = fx::flat_animated_webp(width, height, 2);
  if (kind == "webp-lossy-alpha") bytes = fx::pixbuf_picture("webp", width, height, true, 0x3366CC80);
  if (bytes.empty()) return 1;
  std::ofstream(file, std::ios::binary) << bytes;
  return 0;
}

// The largest resident size of a fresh process that makes one preview: the
// program and its libraries, the file's bytes and everything the decode and
// the encode allocate.
int peak(const fs::path& file) {
  std::vector<std::string> args = {"/proc/self/exe", "one", file.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return 1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const bool made = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("%ld %d\n", usage.ru_maxrss, made ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "generate" && argc == 4) return generate(argv[2], std::stoi(argv[3]));
  if (mode == "ours") return ours(argv[2], argc > 3 ? std::stoi(argv[3]) : 1);
  if (mode == "convert") return convert(argv[2]);
  if (mode == "picture" && argc == 6) return picture(argv[2], std::stoul(argv[3]), std::stoul(argv[4]), argv[5]);
  if (mode == "peak") return peak(argv[2]);
  if (mode == "one") return ordanex::make_thumbnail_data_url(argv[2]) ? 0 : 1;
  std::fprintf(stderr,
               "usage: %s generate DIR COUNT | ours DIR [THREADS] | convert DIR | picture KIND WIDTH HEIGHT FILE"
               " | peak FILE | one FILE\n",
               argv[0]);
  return 2;
}
