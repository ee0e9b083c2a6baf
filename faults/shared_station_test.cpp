// A station that more than one account works on, as root runs MARUNE on it: the lock of
// one run at a time, a week file that a run may not write, and settings that root takes
// only from root. Every case runs for real and as a dry run, which ends with the real
// run's status and stop line and writes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

constexpr uid_t kThirdAccount = 4711;  // neither root nor the station's owner
constexpr gid_t kStationGroup = 4712;  // the group of a shared station
const std::string kOthers = "marune: marune.lock: open for writing: a lock of another account";
const std::string kDenied = "marune: marune.lock: open for writing: Permission denied";
const std::string kWeekDenied = "marune: marune.id: open for writing: Permission denied";

enum class Who { root, owner, member };

Result marune_as(const Tree& t, Who who, const std::vector<std::string>& args) {
  Child c;
  c.exe = t.path("marune");
  c.args = args;
  c.cwd = t.root();
  c.unprivileged = who != Who::root;
  if (who == Who::member) c.groups = {kStationGroup};
  c.timeout_seconds = 30;  // a lock is never waited for
  return run(c);
}

// True when the run wrote the line on standard error, or wrote no stop line where none is
// given.
bool says(const Result& r, const std::string& line) {
  if (line.empty()) return r.err.find("marune: ") == std::string::npos;
  return r.err.find(line + "\n") != std::string::npos;
}

// The line a dry run ends with where the real run stops at a file it would write.
std::string dry(const std::string& line, int status) {
  return line + " (a real run would stop with status " + std::to_string(status) + ")";
}

struct stat lstat_of(const Tree& t, const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::lstat(t.path(name).c_str(), &st), 0) << name;
  return st;
}

// A station of the unprivileged account, with no lock yet, whose settings are root's, as
// root takes them.
void owners_station(const Tree& t) {
  write_station(t);
  t.install(marune_exe());
  std::remove(t.path("marune.lock").c_str());
  t.hand_over();
  ASSERT_EQ(::lchown(t.path("marune.cfg").c_str(), 0, 0), 0);
}

void chown_(const Tree& t, const std::string& name, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(t.path(name).c_str(), uid, gid), 0) << name;
}

// Each kind of marune.lock, met by root's run and by the station owner's. A refusal is
// status 5 with a line that names the lock (and, for a file of another account, whose it
// is), before anything is read or written; the dry
// run stops there too. A lock this run needs but may not open is refused the same way.
// Root's run stops before, at the station folder, which is the owner's: the lock's rules for
// root are a second wall there, which the gate leaves unreached.
TEST(SharedStation, EachKindOfLock) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  const uid_t owner = static_cast<uid_t>(unprivileged_uid());
  const gid_t group = static_cast<gid_t>(unprivileged_gid());
  struct Case {
    const char* what;
    std::function<void(const Tree&)> make;
    bool held;  // another account holds its flock
    int owner_status;
    std::string owner_line;
  };
  const Case cases[] = {
      {"none yet", [](const Tree&) {}, false, 0, ""},
      {"a link",
       [&](const Tree& t) {
         std::filesystem::create_symlink("marune.id", t.path("marune.lock"));
         chown_(t, "marune.lock", owner, group);
       },
       false, 5, kOthers},
      {"a FIFO",
       [&](const Tree& t) {
         ASSERT_EQ(::mkfifo(t.path("marune.lock").c_str(), 0666), 0);
         chown_(t, "marune.lock", owner, group);
       },
       false, 5, kOthers},
      {"another account's, its flock held",
       [](const Tree& t) {
         t.write("marune.lock", "", 0666);
         chown_(t, "marune.lock", kThirdAccount, kThirdAccount);
       },
       true, 5,
       "marune: marune.lock: open for writing: a lock of another account, 4711's: neither this "
       "station's nor this run's"},
      {"root's", [](const Tree& t) { t.write("marune.lock", "", 0600); }, false, 5, kDenied},
      {"the week file owner's",
       [&](const Tree& t) {
         t.write("marune.lock", "", 0600);
         chown_(t, "marune.lock", owner, group);
       },
       false, 0, ""},
  };
  for (const Case& c : cases) {
    for (Who who : {Who::root, Who::owner}) {
      for (bool dry_run : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (who == Who::root ? ", root" : ", the owner") +
                     (dry_run ? ", a dry run" : ""));
        Tree t;
        owners_station(t);
        c.make(t);
        int held = -1;
        if (c.held) {
          held = ::open(t.path("marune.lock").c_str(), O_RDONLY);
          ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        auto before = t.snapshot();
        Result r = marune_as(t, who,
                             dry_run ? std::vector<std::string>{"-n"} : std::vector<std::string>{});
        if (held >= 0) ::close(held);
        ASSERT_FALSE(r.timed_out);
        if (who == Who::root) {
          EXPECT_EQ(r.status, 5) << r.err;
          EXPECT_TRUE(says(r, "marune: marune.cfg: open for reading: " +
                                  at_gate(t.root(), "the account " + second_account())))
              << r.err;
          EXPECT_EQ(t.snapshot(), before) << "root's run stopped at the gate";
          continue;
        }
        const int status = c.owner_status;
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_TRUE(says(r, c.owner_line)) << r.err;
        if (status != 0 || dry_run) {
          EXPECT_EQ(t.snapshot(), before) << "a stopped run or a dry run changed nothing";
          continue;
        }
        EXPECT_EQ(t.read("marune.id"), advanced_week_file());
        // A new lock is the week file's owner's, for the owner alone (the week file is 0644).
        struct stat lock = lstat_of(t, "marune.lock");
        EXPECT_TRUE(S_ISREG(lock.st_mode));
        if (std::string(c.what) != "root's") {
          EXPECT_EQ(lock.st_uid, owner);
          EXPECT_EQ(lock.st_mode & 07777, 0600u);
        }
      }
    }
  }
}

// A week file that the station's owner may not write (root's, 0644): the owner's real run
// stops with 5 and makes no lock; its test run needs none and works. Root's runs stop at the
// gate, the station folder being the owner's; beside the lock that root's run leaves in a
// station of its own (root's, 0600) the owner's test runs still work. A lock with no rights
// that an older version left as the owner's is passed over by the owner's test run.
TEST(SharedStation, AReadOnlyWeekFileNeedsNoLock) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  Tree t;
  owners_station(t);
  chown_(t, "marune.id", 0, 0);
  const std::string gate = "marune: marune.cfg: open for reading: " +
                           at_gate(t.root(), "the account " + second_account());
  struct Step {
    const char* what;
    Who who;
    std::vector<std::string> args;
    int status;
    std::string line;
    bool root_lock = false;  // root's lock is made before it
  };
  const Step steps[] = {
      {"the owner's run", Who::owner, {}, 5, kWeekDenied},
      {"the owner's dry run", Who::owner, {"-n"}, 5, dry(kWeekDenied, 5)},
      {"the owner's test run", Who::owner, {"TEST"}, 0, ""},
      {"root's dry run", Who::root, {"-n"}, 5, gate},
      {"root's run", Who::root, {}, 5, gate},
      {"the owner's test run beside root's lock", Who::owner, {"TEST"}, 0, "", true},
      {"the owner's dry run beside root's lock", Who::owner, {"-n"}, 5, dry(kWeekDenied, 5)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.root_lock) t.write("marune.lock", "", 0600);
    const bool lock = t.exists("marune.lock");
    Result r = marune_as(t, s.who, s.args);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, s.status) << r.err;
    EXPECT_TRUE(says(r, s.line)) << r.err;
    EXPECT_EQ(t.exists("marune.lock"), lock) << "no run made a lock";
    EXPECT_EQ(t.read("marune.id").substr(0, 2), "7\r");
  }
  struct stat lock = lstat_of(t, "marune.lock");
  EXPECT_EQ(lock.st_uid, 0u);
  EXPECT_EQ(lock.st_mode & 07777, 0600u);

  std::remove(t.path("marune.lock").c_str());
  t.write("marune.lock", "", 0);
  chown_(t, "marune.lock", static_cast<uid_t>(unprivileged_uid()),
         static_cast<gid_t>(unprivileged_gid()));
  for (bool dry_run : {false, true}) {
    Result r = marune_as(t, Who::owner, {dry_run ? "-n" : "TEST"});
    EXPECT_EQ(r.status, dry_run ? 5 : 0) << r.err;
    r = marune_as(t, Who::root, {dry_run ? "-n" : "TEST"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_TRUE(says(r, gate)) << r.err;
  }
}

// Settings that name a root-only file as the report. Root reads marune.cfg only when it is
// root's and no one else may write it, and stops with 5 and the line that gives both fixes
// before anything is read or written; the dry run alike. That holds in root's own station
// folder (0755); in one its group may write (root's, 2775) root stops before, at the folder,
// whatever marune.cfg is (root's own mail.in renamed over it, say). The member's own runs
// there are not changed.
TEST(SharedStation, RootTakesOnlyItsOwnSettings) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  const uid_t member = static_cast<uid_t>(unprivileged_uid());
  const std::string fixes =
      "; chown root: marune.cfg; chmod go-w marune.cfg, or run MARUNE as the account that owns "
      "the station";
  struct Case {
    const char* what;
    Who who;
    int folder_mode;  // 0755 root's, or 02775 with the station's group
    uid_t uid;
    int mode;
    bool to_secret;  // the settings name the root-only file as the report
    int status;
    std::string why;  // "": the gate's line where the status is 5
  };
  const Case cases[] = {
      {"a member's", Who::root, 0755, member, 0644, true, 5, "it belongs to another account"},
      {"root's, its group may write it", Who::root, 0755, 0, 0664, true, 5,
       "its group may write it"},
      {"root's, others may write it", Who::root, 0755, 0, 0646, true, 5, "others may write it"},
      {"root's alone", Who::root, 0755, 0, 0644, false, 0, ""},
      {"root's alone in the group's folder", Who::root, 02775, 0, 0644, false, 5, ""},
      {"root's own file renamed over it in the group's folder", Who::root, 02775, 0, 0644, true, 5,
       ""},
      {"the member's own run", Who::member, 02775, member, 0644, false, 0, ""},
  };
  for (const Case& c : cases) {
    for (bool dry_run : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dry_run ? ", a dry run" : ""));
      Tree t;
      write_station(t);
      t.install(marune_exe());
      std::remove(t.path("marune.lock").c_str());
      const bool shared = c.folder_mode == 02775;
      chown_(t, "", 0, shared ? kStationGroup : 0);
      t.chmod("", c.folder_mode);
      chown_(t, "marune.id", 0, kStationGroup);
      t.chmod("marune.id", 0664);
      t.write("secret", "root only\n", 0600);
      if (c.to_secret)
        t.write("marune.cfg", marune_settings("", "", "notices.imp", t.path("secret")));
      chown_(t, "marune.cfg", c.uid, kStationGroup);
      t.chmod("marune.cfg", c.mode);
      auto before = t.snapshot();
      Result r = marune_as(t, c.who,
                           dry_run ? std::vector<std::string>{"-n"} : std::vector<std::string>{});
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(t.read("secret"), "root only\n");
      if (c.status != 0) {
        EXPECT_TRUE(says(
            r, c.why.empty()
                   ? "marune: marune.cfg: open for reading: " + at_gate(t.root(), "the group 4712")
                   : "marune: marune.cfg: not read by root: " + c.why + fixes))
            << r.err;
        EXPECT_EQ(t.snapshot(), before);
      } else {
        EXPECT_EQ(t.exists("report.imp"), !dry_run);
      }
    }
  }
}

// The board's station as a group shares it (root's, 2775, its files the group's and
// group-writable; the board's mail folder too): root's runs stop at the gate, and runs as an
// account of the group, with runuser as the cron line does and with setpriv as a unit's
// User= and Group= do, publish the week exactly once. Debian's layout (root's, 0755) runs
// as root as before, and so does a sticky folder of root's whose files are root's.
TEST(SharedStation, RunAsAnAccountOfTheGroup) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  if (!has_setpriv()) GTEST_SKIP() << "setpriv is not installed";
  const gid_t group = static_cast<gid_t>(unprivileged_gid());
  const std::string account = second_account();
  struct Case {
    const char* what;
    int mode;        // of the station folder and its mail folder, root's
    bool shared;     // the files are the group's
    std::string as;  // the command the runs start with: "" root
    int status;
  } cases[] = {
      {"root in the group's station", 02775, true, "", 5},
      {"runuser in the group's station", 02775, true, "/usr/sbin/runuser -u " + account + " -- ",
       0},
      {"User= and Group= in the group's station", 02775, true,
       "/usr/bin/setpriv --reuid=" + account + " --regid=" + std::to_string(group) +
           " --init-groups -- ",
       0},
      {"root in Debian's layout", 0755, false, "", 0},
      {"root in a sticky folder of its own", 01777, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    linux_station(t);
    t.write("marune.cfg", marune_settings("", "log/", "mail/mail.in", "mail/mail.in"));
    t.mkdir("mail");
    ASSERT_EQ(std::rename(t.path("mail.in").c_str(), t.path("mail/mail.in").c_str()), 0);
    for (const char* name : {"", "mail", "log"}) {
      chown_(t, name, 0, c.shared ? group : 0);
      t.chmod(name, std::string(name) == "log" ? (c.shared ? 02755 : 0755) : c.mode);
    }
    for (const char* name :
         {"marune.cfg", "marune.id", "mail/mail.in", "log/fbblog26.22", "log/fbblog26.23"}) {
      chown_(t, name, 0, c.shared ? group : 0);
      t.chmod(name, c.shared ? 0664 : 0644);
    }
    const std::string mail = t.read("mail/mail.in");
    for (int run = 0; run < 2; ++run) {
      Child child;
      child.exe = "/bin/sh";
      child.args = {"-c", c.as + "'" + marune_exe() + "' --station '" + t.root() + "'"};
      child.cwd = "/";
      Result r = ::faults::run(child);
      ASSERT_FALSE(r.timed_out);
      if (c.status != 0) {
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(
            says(r, "marune: marune.cfg: open for reading: " + at_gate(t.root(), second_group())))
            << r.err;
        EXPECT_EQ(t.read("mail/mail.in"), mail);
        break;
      }
      // The second run finds nothing new: the week is published once.
      EXPECT_TRUE(r.status == 0 || (run == 1 && r.status == 2)) << r.err;
    }
    if (c.status != 0) continue;
    const std::string now = t.read("mail/mail.in");
    EXPECT_EQ(now.find(mail), 0u) << "the board's waiting message stays first";
    size_t reports = 0;
    for (size_t at = now.find("Yapp list for week"); at != std::string::npos;
         at = now.find("Yapp list for week", at + 1))
      ++reports;
    EXPECT_EQ(reports, 1u) << now;
  }
}

}  // namespace
}  // namespace faults
