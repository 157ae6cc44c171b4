#include "fs/root_spelling.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;

// Changes the working folder for one test and back.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(RootSpelling, IsAbsoluteAndLeadsWhereTheFolderReallyIs) {
  testing::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "tree/sub/deep");
  fs::create_directories(base / "Downloads");
  fs::create_directory_symlink(base / "tree/sub", base / "sub-link");
  fs::create_directory_symlink(base / "tree", base / "tree-link");
  WorkingFolder working(base);
  struct Case {
    const char* name;
    fs::path root;
    fs::path expected;
  };
  const Case kCases[] = {
      {"an absolute folder stays as spelled", base / "tree", base / "tree"},
      {"a link to a folder stays a link", base / "sub-link", base / "sub-link"},
      {"the same, relative", "tree-link", base / "tree-link"},
      {"a trailing slash stays", base / "tree/", base / "tree/"},
      {"the working folder", ".", base},
      {"a name in the working folder", "Downloads", base / "Downloads"},
      {"a name with ./ in front", "./Downloads/", base / "Downloads"},
      {"the folder above the working folder", "..", base.parent_path()},
      {"a relative path with parent steps", "tree/sub/../sub/deep", base / "tree/sub/deep"},
      {"a parent step settled as text where it leads to the same folder", base / "tree/sub/..", base / "tree"},
      {"a parent step after a link goes up from where the link points", base / "sub-link/..", base / "tree"},
      {"the same, relative", "sub-link/..", base / "tree"},
      {"a parent step after a link, deeper", base / "sub-link/deep/../..", base / "tree"},
      // The plain form "tree-link" is the link, not the folder reached
      // through it.
      {"a subfolder of a link and \"..\" is the folder the link points to", base / "tree-link/sub/..", base / "tree"},
      {"the same, relative", "tree-link/sub/..", base / "tree"},
      {"a link and \".\" is the folder the link points to", "tree-link/.", base / "tree"},
      {"doubled slashes are collapsed", "tree//", base / "tree"},
      {"the same, inside", "tree//sub///deep", base / "tree/sub/deep"},
      {"the same, absolute", base.string() + "//tree//", base / "tree"},
      {"the same, at the start", "/" + (base / "tree").string(), base / "tree"},
      {"a link with doubled slashes is the folder it points to", "tree-link//", base / "tree"},
      {"a folder that does not exist is only made absolute", "gone/../x", base / "gone/../x"},
  };
  // Compared as text: paths that differ only by doubled slashes compare equal.
  for (const Case& c : kCases) EXPECT_EQ(root_spelling(c.root).native(), c.expected.native()) << c.name;
}

}  // namespace
}  // namespace ordanex
