#include "folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "scratch_dir.hpp"

namespace kit {
namespace {

using testing::ScratchDir;

void collect(const char* name, void* ctx) {
  static_cast<std::set<std::string>*>(ctx)->insert(name);
}

TEST(Folder, ListsItsNames) {
  ScratchDir dir;
  ScratchDir::write("a.txt", "a");
  std::filesystem::create_directory("sub");
  ScratchDir::write("sub/b.txt", "b");
  std::set<std::string> here, sub;
  ASSERT_TRUE(LIST_FOLDER("", collect, &here));
  EXPECT_EQ(here, (std::set<std::string>{"a.txt", "sub"}));
  ASSERT_TRUE(LIST_FOLDER("sub/", collect, &sub));
  EXPECT_EQ(sub, (std::set<std::string>{"b.txt"}));
  EXPECT_FALSE(LIST_FOLDER("missing/", collect, &sub));
}

// A regular file only, after its links; a file replaced under its name is another file.
TEST(Folder, FileIdentity) {
  ScratchDir dir;
  ScratchDir::write("log", "12345");
  std::filesystem::create_symlink("log", "link");
  std::filesystem::create_directory("folder");
  os::FileIdentity a, b;
  ASSERT_TRUE(FILE_IDENTITY("log", a));
  EXPECT_EQ(a.size, 5);
  ASSERT_TRUE(FILE_IDENTITY("link", b));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(FILE_IDENTITY("folder", b));
  EXPECT_FALSE(FILE_IDENTITY("missing", b));
  EXPECT_FALSE(FILE_IDENTITY("", b));
  std::filesystem::rename("log", "old");
  ScratchDir::write("log", "12345");
  ASSERT_TRUE(FILE_IDENTITY("log", b));
  EXPECT_NE(a.inode, b.inode);
}

}  // namespace
}  // namespace kit
