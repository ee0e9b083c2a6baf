#include "folder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "os_place.hpp"
#include "scratch_dir.hpp"

namespace kit {
namespace {

using testing::ScratchDir;

// The ctx pointer must be a set of strings; a set makes the comparison independent of the order in
// which the folder gives its entries.
void collect(const char* name, void* ctx) {
  static_cast<std::set<std::string>*>(ctx)->insert(name);
}

TEST(Folder, ListsItsNames) {
  ScratchDir dir;
  ScratchDir::write("a.txt", "a");
  std::filesystem::create_directory("sub");
  ScratchDir::write("sub/b.txt", "b");
  std::set<std::string> here, sub;
  int err = -1;
  ASSERT_TRUE(LIST_FOLDER("", collect, &here, err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(here, (std::set<std::string>{"a.txt", "sub"}));
  ASSERT_TRUE(LIST_FOLDER("sub/", collect, &sub, err));
  EXPECT_EQ(sub, (std::set<std::string>{"b.txt"}));
  EXPECT_FALSE(LIST_FOLDER("missing/", collect, &sub, err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_FALSE(LIST_FOLDER("a.txt/", collect, &sub, err));
  EXPECT_EQ(err, ENOTDIR);
}

// A regular file only, after its links; a file replaced under its name is another file.
TEST(Folder, FileIdentity) {
  ScratchDir dir;
  ScratchDir::write("log", "12345");
  std::filesystem::create_symlink("log", "link");
  std::filesystem::create_directory("folder");
  os::FileIdentity a, b;
  int err = -1;
  ASSERT_TRUE(FILE_IDENTITY("log", a, err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(a.size, 5);
  ASSERT_TRUE(FILE_IDENTITY("link", b, err));
  EXPECT_EQ(a, b);
  // Only a name that is not there is ENOENT: another kind of file is a failure to look.
  EXPECT_FALSE(FILE_IDENTITY("folder", b, err));
  EXPECT_EQ(err, os::kNotARegularFile);
  EXPECT_FALSE(FILE_IDENTITY("missing", b, err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_FALSE(FILE_IDENTITY("", b, err));
  EXPECT_EQ(err, ENOENT);
  std::filesystem::rename("log", "old");
  ScratchDir::write("log", "12345");
  ASSERT_TRUE(FILE_IDENTITY("log", b, err));
  EXPECT_NE(a.inode, b.inode);
}

// A fingerprint that cannot be read says why: an I/O error is no missing file.
TEST(Folder, FingerprintErrors) {
  ScratchDir dir;
  ScratchDir::write("log", "12345");
  int length = 256, err = -1;
  uint32_t hash = 0;
  ASSERT_TRUE(FILE_FINGERPRINT("log", length, hash, err));
  EXPECT_EQ(length, 5);
  EXPECT_EQ(err, 0);
  length = 256;
  EXPECT_FALSE(FILE_FINGERPRINT("missing", length, hash, err));
  EXPECT_EQ(err, ENOENT);
  os::faults().read_errno = EIO;
  EXPECT_FALSE(FILE_FINGERPRINT("log", length, hash, err));
  os::faults().read_errno = 0;
  EXPECT_EQ(err, EIO);
}

}  // namespace
}  // namespace kit
