// What root's runs do with names another account could have made: a file that must be a
// regular file and is a FIFO or a device, a folder on the way that became another account's
// link, a FIFO of another account as the target, a second name made for a root-only file.
// Each stops with 5 and a line that says why, writes nothing, and ends at once (the runs'
// time limit guards against a hang); each dry run gives the real run's status and line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

const std::string kSecret = "ROOT ONLY: not for the board's group\r\n";

// A run of exe in the tree's folder that must end within 15 s.
Result run_in(const Tree& t, const std::string& exe, const std::vector<std::string>& args,
              const std::string& keys = "") {
  Child c;
  c.exe = exe;
  c.args = args;
  c.input = keys;
  c.cwd = t.root();
  c.timeout_seconds = 15;
  return run(c);
}

// True when a line of the run's standard error is line.
bool says(const Result& r, const std::string& line) {
  return ("\n" + r.err).find("\n" + line + "\n") != std::string::npos;
}

// The name as the second account makes it in the tree's folder, by a shell command; false
// where it could not.
bool as_member(const Tree& t, const std::string& command) {
  Result r = run(as_other(t, command));
  EXPECT_EQ(r.status, 0) << command << ": " << r.err;
  return r.status == 0;
}

// The real run and the dry run: status 5 with the line given, which the dry run says too;
// where the stop comes after the messages, with " (a real run would stop with status 5)"
// after it. Nothing in the tree is changed but marune.lock.
void expect_marune_stops(const Tree& t, const std::string& line) {
  auto before = t.snapshot();
  for (bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "the dry run" : "the real run");
    Result r = run_in(t, marune_exe(),
                      dry ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{});
    ASSERT_FALSE(r.timed_out) << "the run waited";
    EXPECT_EQ(r.status, 5) << r.err;
    const std::string suffix = " (a real run would stop with status 5)";
    EXPECT_TRUE(says(r, line) || (dry && says(r, line + suffix))) << r.err;
    auto after = t.snapshot();
    after.erase("marune.lock");
    before.erase("marune.lock");
    EXPECT_EQ(after, before);
  }
}

// A file that must be a regular file and is a FIFO (of the second account, with nothing on
// its other end), a link to /dev/zero or a device: refused at the read with 5, at once.
TEST(SharedNames, FilesReadMustBeRegularFiles) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  struct File {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    std::string keys;
    std::string file;
    bool linux_station;
  } files[] = {
      {"MARUNE's week file", marune_exe(), {}, "", "marune.id", false},
      {"MARUNE's settings", marune_exe(), {}, "", "marune.cfg", false},
      {"MARUNE's state file", marune_exe(), {}, "", "marune.pos", true},
      {"MARUNE's run record", marune_exe(), {}, "", "marune.run", false},
      {"KOLVERT's CFG", kolvert_exe(), {"t.cfg"}, "Q\r", "t.cfg", false},
      {"TESSIL's ID file", tessil_exe(), {"SWP.ID", "10"}, "", "SWP.ID", false},
  };
  struct Kind {
    const char* what;
    std::function<bool(const std::string&)> make;
  } kinds[] = {
      {"a FIFO of the second account",
       [](const std::string& p) {
         return ::mkfifo(p.c_str(), 0666) == 0 &&
                ::chown(p.c_str(), static_cast<uid_t>(unprivileged_uid()),
                        static_cast<gid_t>(unprivileged_gid())) == 0;
       }},
      {"a link to /dev/zero",
       [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
      {"a device",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; }},
  };
  for (const File& f : files) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(f.what) + ", " + k.what);
      Tree t;
      if (f.linux_station) {
        linux_station(t);
        t.write("marune.pos", "# state\r\n");
      } else {
        write_station(t);
        t.write("t.cfg", swap_file());
        t.write("SWP.ID", id_file());
      }
      std::remove(t.path(f.file).c_str());
      if (!k.make(t.path(f.file))) GTEST_SKIP() << "cannot make " << k.what << " here";
      // The run record is read only where it is this account's own regular file, reached
      // without a link; anything else is another account's.
      const std::string line =
          f.file == "marune.run"
              ? "marune: marune.run: a run record of another account; nothing was done"
              : f.exe.substr(f.exe.rfind('/') + 1) + ": " + f.file +
                    ": open for reading: not a regular file";
      if (f.exe == marune_exe()) {
        expect_marune_stops(t, line);
        continue;
      }
      auto before = t.snapshot();
      Result r = run_in(t, f.exe, f.args, f.keys);
      ASSERT_FALSE(r.timed_out) << "the run waited";
      EXPECT_EQ(r.status, 5) << r.err;
      EXPECT_TRUE(says(r, line)) << r.err;
      EXPECT_EQ(t.snapshot(), before);
    }
  }
}

// The second account replaces the station's mail or log folder with a link to a root-only
// folder, or with a folder of its own whose links lead there (in a sticky folder, where root
// never made one). In the group's folder root stops at the station folder itself; in a
// sticky one at the name that is not root's. Nothing is read or made in the root-only one.
TEST(SharedNames, AFolderOnTheWaySwappedForALink) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  if (!has_setpriv()) GTEST_SKIP() << "setpriv is not installed";
  struct Case {
    const char* what;
    const char* folder;
    const char* swap;  // what the member puts at the folder's name
    bool sticky;
    std::string name_op;
  } cases[] = {
      {"mail", "mail", "ln -s secret mail", false, ""},
      {"mail, sticky", "mail", "ln -s secret mail", true, "mail/report.imp: open for writing"},
      {"mail, a folder of its own, sticky", "mail",
       "mkdir mail && ln -s ../secret/notices.imp mail/report.imp", true,
       "mail/report.imp: open for writing"},
      {"log", "log", "ln -s secret log", false, ""},
      {"log, sticky", "log", "ln -s secret log", true, "log/fbblog.7: open for reading"},
      {"log, a folder of its own with a FIFO, sticky", "log",
       "mkdir log && ln -s ../secret/fbblog.7 log/fbblog.7 && mkfifo log/fbblog.8", true,
       "log/fbblog.7: open for reading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    write_station(t);
    shared_folder(t);
    t.chmod("", c.sticky ? 01775 : 0775);
    t.write("marune.cfg", marune_settings("", "log/", "mail/notices.imp", "mail/report.imp"));
    t.mkdir("log");
    t.mkdir("mail");
    ASSERT_EQ(std::rename(t.path("fbblog.7").c_str(), t.path("log/fbblog.7").c_str()), 0);
    // The root-only folder holds what a run that followed the link would read or write.
    t.write("secret/fbblog.7", t.read("log/fbblog.7"), 0600);
    t.write("secret/notices.imp", kSecret, 0600);
    const auto secret = t.snapshot("secret");
    if (c.sticky) {
      // The account may not move root's folder there: root never made it.
      ASSERT_EQ(std::rename(t.path(c.folder).c_str(), t.path("kept").c_str()), 0);
    } else {
      ASSERT_TRUE(as_member(t, std::string("mv ") + c.folder + " kept"));
    }
    ASSERT_TRUE(as_member(t, c.swap));
    expect_marune_stops(
        t, c.sticky
               ? "marune: " + c.name_op + ": " + at_gate_sticky(t.path(c.folder), second_account())
               : "marune: marune.cfg: open for reading: " + at_gate(t.root(), second_group()));
    EXPECT_EQ(t.snapshot("secret"), secret);
    EXPECT_EQ(t.read("marune.id"), week_file());
  }
}

// TESSIL's ID file and KOLVERT's swap-exception file in checker/ of a folder the board's
// group may write, where a member swapped checker/ for a folder of its own whose links lead
// to root-only files: root's run stops with 5 at the group's folder, by a relative name and
// by a whole one, and nothing is read or written there or in the root-only folder.
TEST(SharedNames, TheCheckersFolderSwapped) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  if (!has_setpriv()) GTEST_SKIP() << "setpriv is not installed";
  struct Case {
    const char* what;
    std::string exe;
    std::vector<std::string> args;  // after the file's name
    std::string keys;
    const char* file;
    std::string content;
  } cases[] = {
      {"TESSIL", tessil_exe(), {"10"}, "", "SWP.ID", id_file()},
      {"KOLVERT", kolvert_exe(), {}, "S\rQ\r", "t.cfg", swap_file()},
  };
  for (const Case& c : cases) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (whole ? ", a whole name" : ", a relative name"));
      Tree t;
      shared_folder(t);
      t.write(std::string("secret/") + c.file, kSecret, 0600);
      t.mkdir("checker");
      t.write(std::string("checker/") + c.file, c.content);
      ASSERT_TRUE(as_member(t, std::string("mv checker kept && mkdir checker && ln -s ../secret/") +
                                   c.file + " checker/" + c.file));
      const auto secret = t.snapshot("secret");
      const auto kept = t.snapshot("kept");
      std::vector<std::string> args{whole ? t.path(std::string("checker/") + c.file)
                                          : std::string("checker/") + c.file};
      args.insert(args.end(), c.args.begin(), c.args.end());
      Result r = run_in(t, c.exe, args, c.keys);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 5) << r.err;
      const std::string program = c.exe.substr(c.exe.rfind('/') + 1);
      EXPECT_NE(r.err.find(at_gate(t.root(), second_group(), program)), std::string::npos) << r.err;
      EXPECT_EQ(t.snapshot("secret"), secret);
      EXPECT_EQ(t.snapshot("kept"), kept);
      EXPECT_EQ(t.snapshot("checker").size(), 1u) << "a file was made there";
    }
  }
}

// Runs the command as the second account with fs.protected_hardlinks=0, which is put back
// at once; false where it cannot be set.
bool unprotected_hard_links(const Tree& t, const std::string& command) {
  const char* const kSetting = "/proc/sys/fs/protected_hardlinks";
  std::string was, now;
  std::ifstream(kSetting) >> was;
  if (was.empty() || !(std::ofstream(kSetting) << "0\n")) return false;
  std::ifstream(kSetting) >> now;
  bool made = now == "0" && as_member(t, command);
  std::ofstream(kSetting) << was << "\n";
  return made;
}

// Import targets of the second account: its FIFO, read or not, is not written; a hard link
// it made to a root-only file (where the kernel does not protect hard links) is not written
// through. In a group's folder root stops at the folder, in a sticky one at the name.
TEST(SharedNames, TargetsOfTheSecondAccount) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  if (!has_setpriv()) GTEST_SKIP() << "setpriv is not installed";
  struct Case {
    const char* what;
    const char* command;  // run as the second account in the station's folder
    bool reader;          // the test reads the FIFO meanwhile
    bool hard_link;
  } cases[] = {
      {"its FIFO with a reader", "mkfifo -m 666 notices.imp", true, false},
      {"its FIFO with no reader", "mkfifo -m 666 notices.imp", false, false},
      {"its hard link to a root-only file", "ln root-only notices.imp", false, true},
  };
  for (const Case& c : cases) {
    for (bool sticky : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (sticky ? ", sticky" : ""));
      Tree t;
      write_station(t);
      shared_folder(t);
      t.chmod("", sticky ? 01775 : 0775);
      t.write("root-only", kSecret, 0600);
      std::remove(t.path("notices.imp").c_str());
      if (c.hard_link) {
        if (!unprotected_hard_links(t, c.command)) continue;  // the kernel's setting is fixed here
      } else {
        ASSERT_TRUE(as_member(t, c.command));
      }
      int reader = c.reader ? ::open(t.path("notices.imp").c_str(), O_RDONLY | O_NONBLOCK) : -1;
      // In the group's folder root stops at the folder; in a sticky one at the name.
      const std::string name = t.path("notices.imp");
      expect_marune_stops(
          t, !sticky ? "marune: marune.cfg: open for reading: " + at_gate(t.root(), second_group())
                     : "marune: notices.imp: open for writing: " +
                           (c.hard_link ? second_name_at_gate(name)
                                        : at_gate_sticky(name, second_account())));
      if (reader >= 0) {
        char buf[64];
        EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "the FIFO was written";
        ::close(reader);
      }
      EXPECT_EQ(t.read("root-only"), kSecret);
      EXPECT_EQ(t.read("marune.id"), week_file());
    }
  }
}

}  // namespace
}  // namespace faults
