// A station whose folder another account may write (the board's group, the operators),
// with the programs run by root: root stops there at the gate, with 5, before it reads
// anything, so a link that account plants or flips while runs go on is never followed. In
// root's own folder the link rule is a second wall: another account's link is refused, a
// link root made itself is followed, a name that changed between the read and the save is
// not written. Locks that account takes on what it may read stop no run. The second
// account's processes run through setpriv.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "background.hpp"
#include "child.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* what;
  std::string exe;
  std::vector<std::string> args;
  std::string keys;
  std::string file;     // the file the program writes
  std::string content;  // what it reads there first
};

// The target's program, run in the folder as root, with its keys.
Result run_target(const Target& g, const std::string& folder) {
  Child c;
  c.exe = g.exe;
  c.args = g.args;
  c.input = g.keys;
  c.cwd = folder;
  return run(c);
}

std::vector<Target> targets() {
  return {
      {"KOLVERT's file", kolvert_exe(), {"t.cfg"}, "S\rQ\r", "t.cfg", swap_file()},
      {"TESSIL's file", tessil_exe(), {"SWP.ID", "10"}, "", "SWP.ID", id_file()},
      {"MARUNE's week file", marune_exe(), {}, "", "marune.id", week_file()},
      {"MARUNE's notices", marune_exe(), {}, "", "notices.imp", "SP QX1AB\r\nold\r\n/EX\r\n"},
  };
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The program that a run of exe is.
std::string program_of(const std::string& exe) {
  return exe.substr(exe.rfind('/') + 1);
}

// A link to a root-only file. In the group's folder root stops at the gate, whoever made
// the link. In root's own folder it is refused when another account owns it, with code 5,
// a line that says why and nothing written, and followed when root made it.
TEST(SharedFolder, PlantedLinksAreRefusedOwnLinksFollowed) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  for (const Target& g : targets()) {
    for (bool planted : {true, false}) {
      for (bool dangling : {false, true}) {
        for (bool shared : {true, false}) {
          if (dangling && (g.file == "t.cfg" || g.file == "SWP.ID" || g.file == "marune.id"))
            continue;  // read first: a link to nothing stops at the read
          SCOPED_TRACE(std::string(g.what) + (planted ? ", planted" : ", root's own") +
                       (dangling ? ", to nothing" : "") +
                       (shared ? ", the group's folder" : ", root's folder"));
          Tree t;
          write_station(t);
          shared_folder(t);
          if (!shared) t.chmod("", 0755);
          const std::string secret = t.path("secret/root-only");
          if (!dangling) t.write("secret/root-only", g.content, 0600);
          std::remove(t.path(g.file).c_str());
          ASSERT_EQ(::symlink(secret.c_str(), t.path(g.file).c_str()), 0);
          if (planted) {
            ASSERT_EQ(::lchown(t.path(g.file).c_str(), static_cast<uid_t>(unprivileged_uid()),
                               static_cast<gid_t>(unprivileged_gid())),
                      0);
          }
          auto before = t.snapshot();
          auto secret_before = t.snapshot("secret");
          Result r = run_target(g, t.root());
          ASSERT_FALSE(r.timed_out);
          if (shared) {
            EXPECT_EQ(r.status, 5) << r.out << r.err;
            EXPECT_NE(r.err.find(at_gate(t.root(), second_group(), program_of(g.exe))),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(t.snapshot("secret"), secret_before) << "written through the link";
            EXPECT_EQ(t.snapshot(), before);
          } else if (planted) {
            EXPECT_EQ(r.status, 5) << r.out << r.err;
            // A file read before it is saved is refused at the read.
            const bool read_first = g.file != "notices.imp";
            EXPECT_TRUE(r.err.ends_with(": " + g.file + ": open for " +
                                        (read_first ? "reading" : "writing") +
                                        ": a link of another account\n"))
                << r.err;
            EXPECT_EQ(t.snapshot("secret"), secret_before) << "written through the link";
            for (const auto& [name, bytes] : t.snapshot())
              EXPECT_TRUE(before.count(name)) << name << " appeared";
            EXPECT_EQ(t.read("marune.id"), g.file == "marune.id" ? g.content : week_file());
          } else {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            ASSERT_TRUE(t.exists("secret/root-only"));
            EXPECT_NE(t.read("secret/root-only"), g.content);
            struct stat st = stat_of(secret);
            if (!dangling) {
              EXPECT_EQ(st.st_mode & 07777, 0600u);
            }
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_TRUE(S_ISLNK(stat_of(t.path(g.file)).st_mode)) << "the link itself stays";
          }
        }
      }
    }
  }
}

// Another account flips a file between a link to a root-only file and a file of its own,
// while root's runs go on: every run stops at the gate with 5, none reads the root-only
// file or writes anything outside the folder, and no file of the account's gets the
// root-only text. MARUNE's notices for several seconds, and TESSIL's ID file, read twice
// and then saved where it got so far, for 40 runs.
TEST(SharedFolder, AFlippingLinkSendsNothingElsewhere) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  if (!has_setpriv()) GTEST_SKIP() << "setpriv is not installed";
  if (std::system("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "no python3";
  struct Flip {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    std::string file, mine, secret;
    int seconds, runs;
  } flips[] = {
      {"MARUNE's notices",
       marune_exe(),
       {"TEST"},
       "notices.imp",
       "SP QX1AB\\r\\nmine\\r\\n/EX\\r\\n",
       "ROOT ONLY: not for the board's group\r\n",
       4,
       10},
      {"TESSIL's ID file",
       tessil_exe(),
       {"SWP.ID", "10"},
       "SWP.ID",
       "30001_QX1\\r\\n",
       id_file() + "99999_ROOT ONLY\r\n",
       0,
       40},
  };
  for (const Flip& f : flips) {
    SCOPED_TRACE(f.what);
    Tree t;
    write_station(t);
    t.write("SWP.ID", id_file());
    shared_folder(t);
    t.write("secret/root-only", f.secret, 0600);
    const auto secret_before = t.snapshot("secret");
    const struct stat secret_st = stat_of(t.path("secret/root-only"));
    // One process, with no children that could outlive it and the test's folder. It rests
    // a moment as the plain file.
    Background flipper(as_other(t,
                                "exec python3 -c '\n"
                                "import os, time\n"
                                "while True:\n"
                                "  os.symlink(\"" +
                                    t.path("secret/root-only") +
                                    "\", \"l.tmp\")\n"
                                    "  os.rename(\"l.tmp\", \"" +
                                    f.file +
                                    "\")\n"
                                    "  with open(\"f.tmp\", \"w\") as f: f.write(\"" +
                                    f.mine +
                                    "\")\n"
                                    "  os.rename(\"f.tmp\", \"" +
                                    f.file +
                                    "\")\n"
                                    "  time.sleep(0.002)\n"
                                    "'"));
    auto start = std::chrono::steady_clock::now();
    int runs = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(f.seconds) ||
           runs < f.runs) {
      Child c;
      c.exe = f.exe;
      c.args = f.args;
      c.cwd = t.root();
      Result r = run(c);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 5) << r.err;
      EXPECT_NE(r.err.find(at_gate(t.root(), second_group(), program_of(f.exe))), std::string::npos)
          << r.err;
      ++runs;
    }
    ASSERT_FALSE(flipper.ended()) << flipper.finish().err;
    flipper.finish(0);
    EXPECT_EQ(t.snapshot("secret"), secret_before);
    struct stat now = stat_of(t.path("secret/root-only"));
    EXPECT_EQ(now.st_ino, secret_st.st_ino);
    EXPECT_EQ(now.st_mode, secret_st.st_mode);
    EXPECT_EQ(now.st_mtim.tv_nsec, secret_st.st_mtim.tv_nsec);
    // (The flipper's link itself, where it was left, leads there.)
    for (const auto& [name, bytes] : t.snapshot()) {
      if (!S_ISLNK(stat_of(t.path(name)).st_mode)) {
        EXPECT_EQ(bytes.find("ROOT ONLY"), std::string::npos)
            << name << " holds the root-only text";
      }
    }
    EXPECT_EQ(t.read("marune.id"), week_file());
  }
}

// KOLVERT's save after a file was put in place of the one it read (the editor runs for
// seconds): it stops with 5 and writes nothing into that file. In root's own folder, where
// only root could have put it there; in the group's folder root's editor stops at the gate
// before it reads anything.
TEST(SharedFolder, KolvertSavesOnlyTheFileItRead) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  {
    Tree t;
    shared_folder(t);
    t.write("t.cfg", swap_file(), 0600);
    Child c;
    c.exe = kolvert_exe();
    c.args = {"t.cfg"};
    c.input = "S\rQ\r";
    c.cwd = t.root();
    const auto before = t.snapshot();
    Result r = run(c);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("kolvert: t.cfg: open for reading: " +
                         at_gate(t.root(), second_group(), "kolvert")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(t.snapshot(), before);
  }
  Tree t;
  write_station(t);
  t.write("t.cfg", swap_file(), 0600);
  ASSERT_EQ(::mkfifo(t.path("keys").c_str(), 0600), 0);
  Child c;
  c.exe = "/bin/sh";
  c.args = {"-c", "exec '" + kolvert_exe() + "' t.cfg < keys"};
  c.cwd = t.root();
  Background editor(c);
  int keys = ::open(t.path("keys").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(keys, 0);
  // It has read the file and waits for a key.
  ASSERT_TRUE(editor.sleeping());
  const std::string mine = "# another file\r\n";
  t.write("m.tmp", mine);
  ASSERT_EQ(std::rename(t.path("m.tmp").c_str(), t.path("t.cfg").c_str()), 0);
  const std::string save_and_quit = "S\rQ\r";
  EXPECT_EQ(::write(keys, save_and_quit.data(), save_and_quit.size()),
            static_cast<ssize_t>(save_and_quit.size()));
  ::close(keys);
  Result r = editor.finish(15);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("kolvert: t.cfg: open for writing: its name now stands for another file "
                       "than the one read\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(t.read("t.cfg"), mine);
  for (const auto& [name, bytes] : t.snapshot())
    EXPECT_NE(name[0], '.') << name << " was left";
}

// The second account takes every lock it can on every file and folder of the station
// (flock shared and exclusive, lockf): the weekly run still works.
TEST(SharedFolder, AReadersLocksStopNoRun) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  if (!has_setpriv()) GTEST_SKIP() << "setpriv is not installed";
  if (std::system("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "no python3";
  Tree t;
  write_station(t);
  t.mkdir("week");
  t.write("week/marune.id", week_file());
  t.write("week/marune.lock", "", 0600);
  t.write("marune.cfg", marune_settings("week/"));
  std::remove(t.path("marune.id").c_str());
  std::remove(t.path("marune.lock").c_str());
  Background locker(
      as_other(t,
               "exec python3 -c '\n"
               "import fcntl, os, time\n"
               "held = []\n"
               "for top in (\".\", \"week\"):\n"
               "  for name in [top] + [os.path.join(top, n) for n in os.listdir(top)]:\n"
               "    for how in (os.O_RDWR, os.O_RDONLY):\n"
               "      try: fd = os.open(name, how | os.O_NONBLOCK)\n"
               "      except OSError: continue\n"
               "      held.append(fd)\n"
               "      for lock in (lambda: fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB),\n"
               "                   lambda: fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB),\n"
               "                   lambda: fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB),\n"
               "                   lambda: fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)):\n"
               "        try: lock(); break\n"
               "        except OSError: pass\n"
               "      break\n"
               "print(len(held), flush=True)\n"
               "time.sleep(60)\n"
               "'"));
  // The locks are all in place once it sleeps.
  ASSERT_TRUE(locker.sleeping()) << locker.finish(0).err;
  Child c;
  c.exe = marune_exe();
  c.cwd = t.root();
  Result r = run(c);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.read("week/marune.id"), advanced_week_file());
  Result l = locker.finish(0);
  EXPECT_NE(l.out, "0\n") << "the second account held no lock at all";
}

// Run by root, a save keeps the file's ACL and extended attributes, as cp -a does.
TEST(SharedFolder, AclAndExtendedAttributesKept) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  if (std::system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "acl is not installed";
  for (const Target& g : targets()) {
    SCOPED_TRACE(g.what);
    Tree t;
    write_station(t);
    t.write("t.cfg", swap_file());
    t.write("SWP.ID", id_file());
    t.write(g.file, g.content, 0640);
    const std::string path = t.path(g.file);
    if (::setxattr(path.c_str(), "user.station", "QX1BBS", 6, 0) < 0)
      GTEST_SKIP() << "no extended attributes here";
    ASSERT_EQ(
        std::system(
            ("setfacl -m u:" + std::to_string(unprivileged_uid()) + ":rw '" + path + "'").c_str()),
        0);
    char acl[256];
    ssize_t acl_len = ::getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    ASSERT_GT(acl_len, 0);
    const ino_t inode = stat_of(path).st_ino;
    Result r = run_target(g, t.root());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(t.read(g.file), g.content);
    EXPECT_NE(stat_of(path).st_ino, inode) << "not replaced: nothing to show";
    char value[16] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.station", value, sizeof value), 6);
    EXPECT_STREQ(value, "QX1BBS");
    char now[256];
    ASSERT_EQ(::getxattr(path.c_str(), "system.posix_acl_access", now, sizeof now), acl_len);
    EXPECT_EQ(std::string(now, static_cast<size_t>(acl_len)),
              std::string(acl, static_cast<size_t>(acl_len)));
    EXPECT_EQ(stat_of(path).st_mode & 07777, 0660u) << "the group bits are the ACL's mask";
  }
}

// The record of a run killed after its publish's first rename: another account's link to
// a root-only file stands in place of the file still to be renamed, or of its target. The
// next run settles nothing through it: it stops with 5 (in a folder the board's group may
// write at the gate, in root's own folder with a line that names the link), and nothing in
// the folders or outside them is read into the board's mail or written.
TEST(SharedFolder, ASettleRefusesAPlantedLink) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    const char* link;  // the name the other account's link takes
  };
  const Case cases[] = {
      {"the staged file", ".notices.imp.Xy12Ab"},
      {"the target", "notices.imp"},
  };
  for (const Case& c : cases) {
    for (bool shared : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (shared ? ", the group's folder" : ", root's folder"));
      Tree t;
      write_station(t);
      shared_folder(t);
      if (!shared) t.chmod("", 0755);
      const std::string kSecret = "ROOT ONLY: not for the board's group\r\n";
      t.write("secret/root-only", kSecret, 0600);
      t.write("report.imp", "SP QX1AB\r\nold\r\n/EX\r\n");
      t.write("notices.imp", "SP QX1AB\r\nold\r\n/EX\r\n");
      t.write(".notices.imp.Xy12Ab", "SP QX1AB\r\nold\r\n/EX\r\nSP QX2AB\r\nours\r\n/EX\r\n", 0600);
      struct stat staged = stat_of(t.path(".notices.imp.Xy12Ab"));
      struct stat report = stat_of(t.path("report.imp"));
      struct stat notices = stat_of(t.path("notices.imp"));
      auto id = [](const struct stat& st) {
        return std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" +
               std::to_string(st.st_size);
      };
      // The report took its name already; the notices are still to take theirs.
      t.write("marune.run",
              "# MARUNE's run record\ntarget\treport\treport.imp\ntarget\tnotices\tnotices.imp\n"
              "pending\nweek\t8\nrename\treport\t.report.imp.Ab3dE6\t" +
                  id(report) + "\t0\t0\t-\t-\t-\t-\nrename\tnotices\t.notices.imp.Xy12Ab\t" +
                  id(staged) + "\t20\t20\t" + id(notices) + "\t" +
                  std::to_string(notices.st_ctim.tv_sec * 1000000000LL + notices.st_ctim.tv_nsec) +
                  "\nwhole\n",
              0600);
      std::remove(t.path(c.link).c_str());
      ASSERT_EQ(::symlink(t.path("secret/root-only").c_str(), t.path(c.link).c_str()), 0);
      ASSERT_EQ(::lchown(t.path(c.link).c_str(), static_cast<uid_t>(unprivileged_uid()),
                         static_cast<gid_t>(unprivileged_gid())),
                0);
      const auto before = t.snapshot();
      const auto secret_before = t.snapshot("secret");
      const struct stat secret_st = stat_of(t.path("secret/root-only"));
      Child run_it;
      run_it.exe = marune_exe();
      run_it.cwd = t.root();
      Result r = run(run_it);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 5) << r.out << r.err;
      if (shared) {
        EXPECT_NE(r.err.find(at_gate(t.root(), second_group())), std::string::npos) << r.err;
      } else {
        EXPECT_NE(r.err.find(std::string(": ") + c.link + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("a link of another account"), std::string::npos) << r.err;
      }
      EXPECT_EQ(t.snapshot("secret"), secret_before) << "written through the link";
      struct stat now = stat_of(t.path("secret/root-only"));
      EXPECT_EQ(now.st_mtim.tv_nsec, secret_st.st_mtim.tv_nsec);
      EXPECT_EQ(now.st_mode, secret_st.st_mode);
      for (const auto& [name, bytes] : t.snapshot()) {
        if (S_ISLNK(stat_of(t.path(name)).st_mode)) continue;  // (the link leads there)
        EXPECT_EQ(bytes.find("ROOT ONLY"), std::string::npos)
            << name << " holds the root-only text";
        auto was = before.find(name);
        if (was != before.end() && name != "marune.lock") {
          EXPECT_EQ(bytes, was->second) << name << " changed";
        }
      }
      EXPECT_TRUE(t.exists("marune.run")) << "the record stays for a run after the link is gone";
      EXPECT_EQ(t.read("marune.id"), week_file());
      EXPECT_TRUE(S_ISLNK(stat_of(t.path(c.link)).st_mode)) << "the link itself stays";
    }
  }
}

}  // namespace
}  // namespace faults
