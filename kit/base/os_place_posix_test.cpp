#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os_gate.hpp"
#include "os_place.hpp"
#include "scratch_dir.hpp"

namespace kit::os {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;  // another account: nobody

void link_of(const char* target, const char* name, uid_t owner) {
  fs::create_symlink(target, name);
  ASSERT_EQ(::lchown(name, owner, static_cast<gid_t>(-1)), 0);
}

struct stat look(const char* name) {
  struct stat st {};
  EXPECT_EQ(::lstat(name, &st), 0) << name;
  return st;
}

// A link is followed where the kernel's rule for sticky folders would follow it: it is the
// running user's, or its folder's owner's; in every folder, and at every link of a chain.
TEST(Place, LinksOnlyOfTheUserOrTheFoldersOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make links of another account";
  // The rule as a run of another account meets it; as root the gate refuses the folders of
  // other accounts before their links are looked at.
  GateAsideForTests aside;
  ScratchDir dir;
  fs::create_directory("theirs");
  ASSERT_EQ(::chown("theirs", kOther, 0), 0);
  fs::create_directory("secret");
  ScratchDir::write("secret/file", "x");
  struct Case {
    const char* what;
    void (*make)();
    const char* path;
    int err;
    const char* last;  // the last name found
  } cases[] = {
      {"a plain file", [] { ScratchDir::write("plain", "x"); }, "plain", 0, "plain"},
      {"a missing name", [] {}, "new", 0, "new"},
      {"my link", [] { link_of("secret/file", "mine", 0); }, "mine", 0, "file"},
      {"another account's link", [] { link_of("secret/file", "planted", kOther); }, "planted",
       kLinkOfAnotherAccount, ""},
      {"another account's link to nothing", [] { link_of("secret/none", "dangling", kOther); },
       "dangling", kLinkOfAnotherAccount, ""},
      {"my link to nothing", [] { link_of("secret/none", "to-make", 0); }, "to-make", 0, "none"},
      {"the folder owner's link", [] { link_of("../secret/file", "theirs/link", kOther); },
       "theirs/link", 0, "file"},
      {"my link in their folder", [] { link_of("../secret/file", "theirs/mine", 0); },
       "theirs/mine", 0, "file"},
      {"a chain through another account's link",
       [] {
         link_of("secret/file", "second", kOther);
         link_of("second", "first", 0);
       },
       "first", kLinkOfAnotherAccount, ""},
      {"a loop", [] { link_of("loop", "loop", 0); }, "loop", ELOOP, ""},
      // The folders on the way, each under the same rule.
      {"another account's link as a folder", [] { link_of("secret", "their-dir", kOther); },
       "their-dir/file", kLinkOfAnotherAccount, ""},
      {"my link as a folder", [] { link_of("secret", "my-dir", 0); }, "my-dir/file", 0, "file"},
      {"the folder owner's link as a folder", [] { link_of("../secret", "theirs/dir", kOther); },
       "theirs/dir/file", 0, "file"},
      {"another account's link deeper on the way",
       [] {
         fs::create_directory("deep");
         link_of("../secret", "deep/dir", kOther);
       },
       "deep/dir/file", kLinkOfAnotherAccount, ""},
      {"my link whose text goes through another account's link",
       [] {
         link_of("secret", "their-way", kOther);
         link_of("their-way/file", "through", 0);
       },
       "through", kLinkOfAnotherAccount, ""},
      {"a file as a folder", [] {}, "plain/file", ENOTDIR, ""},
      {"a folder of the path that is missing", [] {}, "none/file", ENOENT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    Place p;
    EXPECT_EQ(p.find(c.path), c.err);
    EXPECT_EQ(p.found(), c.err == 0);
    if (c.err == 0) {
      EXPECT_STREQ(p.last(), c.last);
    }
  }
}

// A save's new file takes the old file's owner, group, mode, ACL and extended attributes
// from the old file itself; an ACL that the folder's default gave it goes where the old
// file had none.
TEST(Place, AttributesAsCpDashA) {
  ScratchDir dir;
  ScratchDir::write("old", "x");
  ::chmod("old", 0640);
  if (::setxattr("old", "user.station", "QX1BBS", 6, 0) < 0)
    GTEST_SKIP() << "no extended attributes here";
  bool acl = std::system("setfacl -m u:65534:rw old 2>/dev/null") == 0;
  Place p;
  ASSERT_EQ(p.find("old"), 0);
  int from = p.open_existing();
  ASSERT_GE(from, 0);
  char temp[300];
  int fd = p.create_temp(temp, sizeof temp);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(std::string(temp).rfind(".old.", 0), 0u) << temp;
  ASSERT_EQ(p.take_attributes(fd, from), 0);
  ::close(from);
  ASSERT_EQ(::write(fd, "y", 1), 1);
  ASSERT_EQ(p.replace(temp, fd), 0);
  ::close(fd);
  EXPECT_EQ(ScratchDir::read("old"), "y");
  EXPECT_FALSE(ScratchDir::exists(temp));
  char value[16] = {};
  EXPECT_EQ(::getxattr("old", "user.station", value, sizeof value), 6);
  EXPECT_STREQ(value, "QX1BBS");
  if (acl) {
    EXPECT_GT(::getxattr("old", "system.posix_acl_access", nullptr, 0), 0) << "the ACL went";
    EXPECT_EQ(look("old").st_mode & 07777, 0660u) << "the mode's group bits are the ACL's mask";
  } else {
    EXPECT_EQ(look("old").st_mode & 07777, 0640u);
  }
  // A folder's default ACL is not added to a file that had no ACL.
  if (!acl) return;
  fs::create_directory("sub");
  ASSERT_EQ(std::system("setfacl -d -m u:65534:rw sub"), 0);
  ScratchDir::write("plain", "x");
  ::chmod("plain", 0644);
  fs::rename("plain", "sub/plain");
  Place q;
  ASSERT_EQ(q.find("sub/plain"), 0);
  from = q.open_existing();
  fd = q.create_temp(temp, sizeof temp);
  ASSERT_GT(::fgetxattr(fd, "system.posix_acl_access", nullptr, 0), 0) << "no default ACL";
  ASSERT_EQ(q.take_attributes(fd, from), 0);
  ::close(from);
  ASSERT_EQ(q.replace(temp, fd), 0);
  ::close(fd);
  EXPECT_LT(::getxattr("sub/plain", "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_EQ(look("sub/plain").st_mode & 07777, 0644u);
}

// The rename compares the name's identity now with the file whose attributes were taken:
// a regular file that took the name meanwhile gives its own, and a link or a folder there
// is never replaced.
TEST(Place, TheNameChangedBeforeTheRename) {
  struct Case {
    const char* what;
    void (*change)();
    int err;  // of the replace; 0: it took the name
    mode_t mode;
  } cases[] = {
      {"unchanged", [] {}, 0, 0640},
      {"another file",
       [] {
         ScratchDir::write("other", "o");
         ::chmod("other", 0604);
         fs::rename("other", "target");
       },
       0, 0604},
      {"a link",
       [] {
         fs::remove("target");
         fs::create_symlink("elsewhere", "target");
       },
       ELOOP, 0},
      {"a folder",
       [] {
         fs::remove("target");
         fs::create_directory("target");
       },
       EPERM, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ScratchDir::write("target", "old");
    ::chmod("target", 0640);
    Place p;
    ASSERT_EQ(p.find("target"), 0);
    int from = p.open_existing();
    char temp[300];
    int fd = p.create_temp(temp, sizeof temp);
    ASSERT_EQ(p.take_attributes(fd, from), 0);
    ::close(from);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    c.change();
    errno = 0;
    EXPECT_EQ(p.replace(temp, fd), c.err ? -1 : 0);
    EXPECT_EQ(errno, c.err);
    ::close(fd);
    if (c.err == 0) {
      EXPECT_EQ(ScratchDir::read("target"), "new");
      EXPECT_EQ(look("target").st_mode & 07777, c.mode);
    } else {
      EXPECT_TRUE(ScratchDir::exists(temp));
      p.remove(temp);
    }
  }
}

// As root a name is found only through folders that only root may change, from / down
// (from the folder the run is in and those above it, for a relative name): root's and
// writable by neither group nor others, or root's and sticky with the name root's own.
TEST(Place, RootWorksOnlyWhereOnlyRootMayChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make folders of other accounts";
  constexpr gid_t kGroup = 4712;
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    uid_t file_owner;  // the name's, where there is one
    bool name_there;
    bool passes;
    const char* who;  // who the line says may change it
  } cases[] = {
      {"root's, 0755", 0, 0, 0755, kOther, true, true, ""},
      {"root's, its group may write it", 0, kGroup, 02775, 0, true, false, "the group 4712"},
      {"root's, others may write it", 0, 0, 0757, 0, true, false, "every account"},
      {"another account's, 0755", kOther, 0, 0755, 0, true, false, "the account nobody"},
      {"root's and sticky, root's name", 0, 0, 01777, 0, true, true, ""},
      {"root's and sticky, a new name", 0, 0, 01777, 0, false, true, ""},
      {"root's and sticky, another account's name", 0, 0, 01777, kOther, true, false, "nobody's"},
      {"another account's and sticky", kOther, 0, 01777, 0, true, false, "the account nobody"},
  };
  for (const Case& c : cases) {
    for (bool from_inside : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (from_inside ? ", from a folder below it" : ""));
      ScratchDir dir;
      const std::string top = fs::current_path().string();
      fs::create_directories("f/below");
      if (c.name_there) {
        ScratchDir::write("f/name", "x");
        ASSERT_EQ(::chown("f/name", c.file_owner, 0), 0);
      }
      ASSERT_EQ(::chown("f", c.owner, c.group), 0);
      ASSERT_EQ(::chmod("f", c.mode), 0);
      // A relative name from a folder below it counts it too, as a folder above the run's.
      if (from_inside) fs::current_path("f/below");
      Place p;
      const int err = p.find(from_inside ? "../name" : (top + "/f/name").c_str());
      if (from_inside) fs::current_path(top);
      EXPECT_EQ(err, c.passes ? 0 : kPlaceOfAnotherAccount);
      if (c.passes) continue;
      const std::string line = gate_reason("marune");
      EXPECT_NE(line.find(top + "/f"), std::string::npos) << line;
      EXPECT_NE(line.find(c.who), std::string::npos) << line;
      EXPECT_NE(line.find("runuser -u ACCOUNT -- marune"), std::string::npos) << line;
    }
  }
}

// The board's lock as a file of any kind: what it is and its own time, never what a link
// leads to.
TEST(Place, LookAtAndReadSmall) {
  ScratchDir dir;
  fs::create_symlink("nowhere", "link");
  fs::create_directory("folder");
  ScratchDir::write("file", "marune 12 boot\n");
  NameKind kind;
  long long mtime = 0;
  ASSERT_EQ(look_at("link", kind, mtime), 0);
  EXPECT_EQ(kind, NameKind::link);
  ASSERT_EQ(look_at("folder", kind, mtime), 0);
  EXPECT_EQ(kind, NameKind::folder);
  ASSERT_EQ(look_at("file", kind, mtime), 0);
  EXPECT_EQ(kind, NameKind::file);
  EXPECT_LT(look_at("missing", kind, mtime), 0);
  char buf[8];
  FileIdentity id;
  EXPECT_EQ(read_small("file", buf, sizeof buf, id), 7);
  EXPECT_STREQ(buf, "marune ");
  EXPECT_LT(read_small("link", buf, sizeof buf, id), 0);
  EXPECT_LT(read_small("folder", buf, sizeof buf, id), 0);
  ASSERT_EQ(read_small("file", buf, sizeof buf, id), 7);
  ScratchDir::write("other", "");
  fs::rename("other", "file");
  EXPECT_LT(remove_if_same("file", id), 0) << "a lock that another took meanwhile stays";
  EXPECT_TRUE(ScratchDir::exists("file"));
  EXPECT_STRNE(boot_id(), "");
  EXPECT_TRUE(runs_as(process_id()));
#ifndef KIT_EMULATED  // started through the emulator, this process's name is the emulator's
  EXPECT_TRUE(runs_as(process_id(), "kit_test"));
#endif
  EXPECT_FALSE(runs_as(process_id(), "marune"));
  EXPECT_FALSE(runs_as(1 << 30));
}

struct Folder {
  fs::path dir = fs::temp_directory_path() / ("save-plan." + std::to_string(::getpid()));
  Folder() { fs::create_directories(dir); }
  ~Folder() { fs::remove_all(dir); }
  std::string file(const char* name, mode_t mode) {
    std::string p = (dir / name).string();
    std::ofstream(p) << "x\r\n";
    ::chmod(p.c_str(), mode);
    return p;
  }
};

// What a save does with each kind of target; the read-only rule holds for root too.
TEST(Place, WhatASaveDoesWithEachKindOfTarget) {
  Folder f;
  std::string plain = f.file("plain", 0640);
  std::string linked = f.file("linked", 0644);
  ASSERT_EQ(::link(linked.c_str(), (f.dir / "other-name").c_str()), 0);
  std::string read_only = f.file("read-only", 0444);
  std::string fifo = (f.dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string read_only_fifo = (f.dir / "read-only-fifo").string();
  ASSERT_EQ(::mkfifo(read_only_fifo.c_str(), 0444), 0);
  std::string sock = (f.dir / "sock").string();
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string link_to_plain = (f.dir / "symlink").string();
  ASSERT_EQ(::symlink("plain", link_to_plain.c_str()), 0);

  struct Case {
    std::string name;
    int err;
    SaveWay way;
  } cases[] = {
      {(f.dir / "absent").string(), 0, SaveWay::create},
      {plain, 0, SaveWay::rename},
      {link_to_plain, 0, SaveWay::rename},
      {linked, 0, SaveWay::in_place},
      {read_only, EACCES, SaveWay::create},
      {f.dir.string(), EISDIR, SaveWay::create},
      {"/dev/null", 0, SaveWay::direct},
      {fifo, 0, SaveWay::direct},
      {read_only_fifo, EACCES, SaveWay::create},
      {sock, EPERM, SaveWay::create},
  };
  for (const Case& c : cases) {
    SaveWay way = SaveWay::create;
    Place p;
    ASSERT_EQ(p.find(c.name.c_str()), 0) << c.name;
    EXPECT_EQ(p.plan(way), c.err) << c.name;
    if (c.err == 0) {
      EXPECT_EQ(way, c.way) << c.name;
    }
  }
  ::close(s);
}

// A FIFO, a device or a file with a second name is written where the kernel's rules for
// sticky folders would write it, in every folder: a FIFO or device of the user's or of the
// folder's owner; a second name only where no one but the file's owner may write the
// folder (anyone who may could have made the name for any file).
TEST(Place, FifosAndSecondNamesOfAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another account";
  GateAsideForTests aside;  // the rule under the gate, which refuses most of these folders
  struct Case {
    const char* what;
    bool fifo;  // else a regular file with a second name
    uid_t owner, folder_owner;
    mode_t folder_mode;
    int err;
  } cases[] = {
      {"my FIFO", true, 0, 0, 0755, 0},
      {"my FIFO in a shared folder", true, 0, 0, 01777, 0},
      {"the folder owner's FIFO", true, kOther, kOther, 0755, 0},
      {"another account's FIFO", true, kOther, 0, 0775, kFileOfAnotherAccount},
      {"another account's FIFO in a sticky folder", true, kOther, 0, 01777, kFileOfAnotherAccount},
      {"my second name in my folder", false, 0, 0, 0755, 0},
      {"the owner's second name in the owner's folder", false, kOther, kOther, 0755, 0},
      {"my second name in a group's folder", false, 0, 0, 02775, kFileOfAnotherAccount},
      {"my second name in a sticky folder", false, 0, 0, 01777, kFileOfAnotherAccount},
      {"my second name in another account's folder", false, 0, kOther, 0755, kFileOfAnotherAccount},
      {"another account's second name", false, kOther, 0, 0755, kFileOfAnotherAccount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fs::create_directory("f");
    if (c.fifo) {
      ASSERT_EQ(::mkfifo("f/name", 0666), 0);
    } else {
      ScratchDir::write("elsewhere", "x");
      ASSERT_EQ(::link("elsewhere", "f/name"), 0);
    }
    ASSERT_EQ(::chown("f/name", c.owner, 0), 0);
    ASSERT_EQ(::chown("f", c.folder_owner, 0), 0);
    ASSERT_EQ(::chmod("f", c.folder_mode), 0);
    Place p;
    ASSERT_EQ(p.find("f/name"), 0);
    SaveWay way;
    EXPECT_EQ(p.plan(way), c.err);
  }
}

// A FIFO with no reader is refused at the open; one whose reader takes nothing stops the
// write once the wait's limit is over.
TEST(Place, AFifoThatTakesNothing) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  Place p;
  ASSERT_EQ(p.find("fifo"), 0);
  EXPECT_LT(p.open_direct(), 0);
  EXPECT_EQ(errno, ENXIO);
  int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int fd = p.open_direct();
  ASSERT_GE(fd, 0);
  const long long minute = write_wait_limit_ms();
  write_wait_limit_ms() = 200;
  std::string bytes(1 << 20, 'x');
  EXPECT_EQ(write_all(fd, bytes.data(), bytes.size()), -1);
  EXPECT_EQ(errno, kTookNothing);
  write_wait_limit_ms() = minute;
  ::close(fd);
  ::close(reader);
}

}  // namespace
}  // namespace kit::os
