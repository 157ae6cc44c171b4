/*
 * Makes a uniquely named folder under the system temporary directory with mkdtemp. It writes and
 * reads whole files in that folder as raw bytes. The destructor removes the folder and everything
 * in it.
 */
#include "testing/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ordanex::testing {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, so pattern holds the created path
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "ordanex-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when the removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view content) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  // trunc makes a second write replace the old content entirely, as when "second" is written over
  // "first".
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p;
}

std::string TempDir::read(std::string_view relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  // A file that cannot be opened reads as "<missing>" instead of raising an error.
  if (!in) return "<missing>";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace ordanex::testing
