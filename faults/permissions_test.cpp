// Files the programs may not read or write, directories in place of files and
// directories that do not exist: each ends with the run-time stop's code for it and a line
// on standard error that names the file, the operation and the reason, and nothing the
// user had is changed. KOLVERT's failed save keeps the table instead of stopping; the quit
// after it ends with the save's code. The refusals run as an unprivileged user, since root
// passes most permission checks; root's own runs keep what each file is (its owner, group,
// mode, other names and kind) and hold a file with no write bit as read-only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "child.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

struct Case {
  const char* what;
  std::string exe;
  std::vector<std::string> args;
  std::string keys;
  std::function<void(const Tree&)> setup;  // the files, then their modes
  int status;
  std::string err_line;              // the last line on standard error
  std::set<std::string> may_appear;  // files the run may create
  std::function<void(const Tree&)> more_checks = nullptr;
};

void station(const Tree& t) {
  write_station(t);
}

std::vector<Case> cases() {
  const std::string kv = kolvert_exe(), mr = marune_exe(), ts = tessil_exe();
  const std::vector<std::string> cfg = {"t.cfg"}, id = {"SWP.ID", "10"};
  auto swap = [](const Tree& t) { t.write("t.cfg", swap_file()); };
  auto ids = [](const Tree& t) { t.write("SWP.ID", id_file()); };
  auto no_report = [](const Tree& t) {
    EXPECT_FALSE(t.exists("report.imp"));
    EXPECT_FALSE(t.exists("notices.imp"));
  };
  return {
      {"KOLVERT saving a read-only file",
       kv,
       cfg,
       "S\rQ\r",
       [=](const Tree& t) { swap(t), t.chmod("t.cfg", 0444); },
       5,
       "kolvert: t.cfg: open for writing: Permission denied",
       {}},
      {"KOLVERT loading an unreadable file",
       kv,
       cfg,
       "Q\r",
       [=](const Tree& t) { swap(t), t.chmod("t.cfg", 0); },
       5,
       "kolvert: t.cfg: open for reading: Permission denied",
       {}},
      {"KOLVERT on a directory",
       kv,
       cfg,
       "Q\r",
       [](const Tree& t) { t.mkdir("t.cfg"); },
       5,
       "kolvert: t.cfg: open for reading: Is a directory",
       {}},
      {"KOLVERT on a missing file",
       kv,
       cfg,
       "Q\r",
       [](const Tree&) {},
       2,
       "kolvert: t.cfg: open for reading: No such file or directory",
       {}},
      {"MARUNE without the week's log",
       mr,
       {},
       "",
       [](const Tree& t) { station(t), std::remove(t.path("fbblog.7").c_str()); },
       2,
       "marune: fbblog.7: open for reading: No such file or directory",
       {},
       no_report},
      {"KOLVERT in a missing directory",
       kv,
       {"nowhere/t.cfg"},
       "Q\r",
       swap,
       3,
       "kolvert: nowhere/t.cfg: open for reading: No such file or directory",
       {}},
      {"TESSIL rewriting a read-only file",
       ts,
       id,
       "",
       [=](const Tree& t) { ids(t), t.chmod("SWP.ID", 0444); },
       5,
       "tessil: SWP.ID: open for writing: Permission denied",
       {}},
      {"TESSIL counting an unreadable file",
       ts,
       id,
       "",
       [=](const Tree& t) { ids(t), t.chmod("SWP.ID", 0); },
       5,
       "tessil: SWP.ID: open for reading: Permission denied",
       {}},
      {"TESSIL on a directory",
       ts,
       id,
       "",
       [](const Tree& t) { t.mkdir("SWP.ID"); },
       5,
       "tessil: SWP.ID: open for reading: Is a directory",
       {}},
      {"TESSIL in a missing directory",
       ts,
       {"nowhere/SWP.ID", "10"},
       "",
       ids,
       3,
       "tessil: nowhere/SWP.ID: open for reading: No such file or directory",
       {}},
      {"MARUNE with a read-only week file",
       mr,
       {},
       "",
       [](const Tree& t) { station(t), t.chmod("marune.id", 0444); },
       5,
       "marune: marune.id: open for writing: Permission denied",
       {},
       no_report},
      {"MARUNE with a read-only week file in a read-only folder",
       mr,
       {},
       "",
       [](const Tree& t) {
         write_station(t);
         t.mkdir("week");
         std::rename(t.path("marune.id").c_str(), t.path("week/marune.id").c_str());
         t.write("marune.cfg", marune_settings("week/"));
         t.chmod("week/marune.id", 0444);
         t.chmod("week", 0555);
       },
       5,
       "marune: week/marune.id: open for writing: Permission denied",
       {},
       no_report},
      {"MARUNE with an unreadable log",
       mr,
       {},
       "",
       [](const Tree& t) { station(t), t.chmod("fbblog.7", 0); },
       5,
       "marune: fbblog.7: open for reading: Permission denied",
       {},
       no_report},
      {"MARUNE with unreadable settings",
       mr,
       {},
       "",
       [](const Tree& t) { station(t), t.chmod("marune.cfg", 0); },
       5,
       "marune: marune.cfg: open for reading: Permission denied",
       {},
       no_report},
      {"MARUNE with a directory for its log",
       mr,
       {},
       "",
       [](const Tree& t) {
         station(t);
         std::remove(t.path("fbblog.7").c_str());
         t.mkdir("fbblog.7");
       },
       5,
       "marune: fbblog.7: open for reading: Is a directory",
       {},
       no_report},
      {"MARUNE with a directory for its week file",
       mr,
       {},
       "",
       [](const Tree& t) {
         station(t);
         std::remove(t.path("marune.id").c_str());
         t.mkdir("marune.id");
       },
       5,
       "marune: marune.id: open for reading: Is a directory",
       {},
       no_report},
      {"MARUNE with a directory for its report",
       mr,
       {},
       "",
       [](const Tree& t) { station(t), t.mkdir("report.imp"); },
       5,
       "marune: report.imp: open for writing: Is a directory",
       {}},
      {"MARUNE with a missing week directory",
       mr,
       {},
       "",
       [](const Tree& t) { station(t), t.write("marune.cfg", marune_settings("nowhere/")); },
       3,
       "marune: nowhere/marune.id: open for reading: No such file or directory",
       {},
       no_report},
      {"MARUNE with a missing log directory",
       mr,
       {},
       "",
       [](const Tree& t) { station(t), t.write("marune.cfg", marune_settings("", "nowhere/")); },
       3,
       "marune: nowhere/fbblog.7: open for reading: No such file or directory",
       {},
       no_report},
      {"MARUNE with its notices in a missing directory",
       mr,
       {},
       "",
       [](const Tree& t) {
         station(t);
         t.write("marune.cfg", marune_settings("", "", "nowhere/notices.imp"));
       },
       3,
       "marune: nowhere/notices.imp: open for writing: No such file or directory",
       {},
       no_report},
  };
}

TEST(Permissions, EachRefusalHasItsCodeAndChangesNothing) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    Tree t;
    Child child;
    child.exe = t.install(c.exe);
    child.args = c.args;
    child.input = c.keys;
    child.cwd = t.root();
    child.unprivileged = true;
    c.setup(t);
    t.hand_over();
    auto before = t.snapshot();
    Result r = run(child);
    if (r.status == 126) GTEST_SKIP() << "cannot run as an unprivileged user here";
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.keys == "S\rQ\r") {
      EXPECT_EQ(r.out, "") << "a failed save is no run-time stop";
    } else {
      EXPECT_TRUE(is_runtime_message(r.out, c.status)) << r.out;
    }
    EXPECT_TRUE(r.err.ends_with(c.err_line + "\n")) << r.err;
    auto after = t.snapshot();
    for (const auto& [name, bytes] : before) {
      auto now = after.find(name);
      EXPECT_TRUE(now != after.end() && now->second == bytes) << name << " changed or went";
    }
    for (const auto& [name, bytes] : after)
      EXPECT_TRUE(before.count(name) || c.may_appear.count(name)) << name << " appeared";
    if (c.more_checks) c.more_checks(t);
  }
}

// The week file is checked before anything is written, but only where it is to be
// advanced: a test run with a read-only week file works. A week file in a folder MARUNE
// may not make files in stops the run with 5 before anything is written: the run record
// that makes a run exactly once lies there.
TEST(Permissions, EarlyWeekCheck) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int week_mode, folder_mode;
    bool bad_log;  // the run stops at a bad log line
    int status;
    bool advanced;
  };
  const Case cases[] = {
      {"a test run with a read-only week file", {"TEST"}, 0444, 0755, false, 0, false},
      {"a read-only folder", {}, 0644, 0555, false, 5, false},
      {"a read-only folder, and a bad log", {}, 0644, 0555, true, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    Child child;
    child.exe = t.install(marune_exe());
    child.args = c.args;
    child.cwd = t.root();
    child.unprivileged = true;
    write_station(t);
    if (c.bad_log) t.write("fbblog.7", week_log() + "bad line\r\n");
    t.mkdir("week");
    std::rename(t.path("marune.id").c_str(), t.path("week/marune.id").c_str());
    t.write("marune.cfg", marune_settings("week/"));
    t.chmod("week/marune.id", c.week_mode);
    t.chmod("week", c.folder_mode);
    t.hand_over();
    Result r = run(child);
    if (r.status == 126) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(t.read("week/marune.id"), c.advanced ? advanced_week_file() : week_file());
    EXPECT_LE(t.snapshot("week").size(), 2u);
    for (const auto& [name, bytes] : t.snapshot("week"))
      EXPECT_TRUE(name == "marune.id" || name == "marune.lock") << name;
    EXPECT_EQ(t.exists("report.imp"), c.status == 0);
    if (c.status == 5) {
      EXPECT_NE(r.err.find("marune: week/: takes no new file for this account"), std::string::npos)
          << r.err;
    }
  }
}

// The saves of the three programs, each of one file of a station that save_files makes.
struct Save {
  const char* what;
  std::string exe;
  std::vector<std::string> args;
  std::string keys;
  std::string file;
};

std::vector<Save> line_file_saves() {
  return {
      {"KOLVERT's save", kolvert_exe(), {"t.cfg"}, "S\rQ\r", "t.cfg"},
      {"TESSIL's rewrite", tessil_exe(), {"SWP.ID", "10"}, "", "SWP.ID"},
      {"MARUNE's week file", marune_exe(), {}, "", "marune.id"},
  };
}

void save_files(const Tree& t) {
  write_station(t);
  t.write("t.cfg", swap_file());
  t.write("SWP.ID", id_file());
}

struct stat stat_of(const Tree& t, const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::stat(t.path(name).c_str(), &st), 0) << name;
  return st;
}

// Run by root (as with sudo), a save leaves the file its owner, its group and its mode,
// and a file of two names keeps both, with the new text under each. A board's waiting
// message file keeps its owner and group too. All in root's own folder: in one of another
// account root stops at the gate.
TEST(Permissions, RootKeepsOwnerGroupModeAndOtherNames) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  std::vector<Save> saves = line_file_saves();
  saves.push_back({"MARUNE's report after a waiting message", marune_exe(), {}, "", "report.imp"});
  const uid_t owner = static_cast<uid_t>(unprivileged_uid());
  const gid_t group = static_cast<gid_t>(unprivileged_gid());
  for (const Save& s : saves) {
    for (mode_t mode : {0640, 0660, 0604}) {
      for (bool linked : {false, true}) {
        if (linked && s.file == "report.imp") continue;
        char octal[8];
        std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
        SCOPED_TRACE(std::string(s.what) + (linked ? ", two names, " : ", ") + octal);
        Tree t;
        save_files(t);
        t.write("report.imp", "SP QX9ABC < QX1BBS\r\nWaiting\r\nA message\r\n/EX\r\n");
        // A second name is written through only in a folder that its file's owner alone
        // may write: root's own file, in root's folder.
        if (linked) ::link(t.path(s.file).c_str(), t.path("backup").c_str());
        const uid_t file_owner = linked ? 0 : owner;
        ASSERT_EQ(::chown(t.path(s.file).c_str(), file_owner, group), 0);
        t.chmod(s.file, static_cast<int>(mode));
        std::string before = t.read(s.file);
        Child child;
        child.exe = s.exe;
        child.args = s.args;
        child.input = s.keys;
        child.cwd = t.root();
        Result r = run(child);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        struct stat st = stat_of(t, s.file);
        EXPECT_EQ(st.st_uid, file_owner);
        EXPECT_EQ(st.st_gid, group);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_nlink, linked ? 2u : 1u);
        EXPECT_NE(t.read(s.file), before);
        if (linked) {
          EXPECT_EQ(t.read("backup"), t.read(s.file));
        }
        if (s.file == "marune.id") {
          EXPECT_EQ(t.read(s.file), advanced_week_file());
        }
      }
    }
  }
}

// A member of the file's group may write it but cannot give a new file its owner: the
// save is written in place, and the file stays root's.
TEST(Permissions, AGroupMemberKeepsTheOwner) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  const gid_t group = static_cast<gid_t>(unprivileged_gid());
  for (const Save& s : line_file_saves()) {
    SCOPED_TRACE(s.what);
    Tree t;
    save_files(t);
    Child child;
    child.exe = t.install(s.exe);
    child.args = s.args;
    child.input = s.keys;
    child.cwd = t.root();
    child.unprivileged = true;
    child.groups = {group};
    // A folder the group may write, of files the group may write.
    for (const auto& [name, bytes] : t.snapshot()) {
      ASSERT_EQ(::chown(t.path(name).c_str(), 0, group), 0);
      t.chmod(name, name == std::filesystem::path(child.exe).filename().string() ? 0755 : 0664);
    }
    ASSERT_EQ(::chown(t.root().c_str(), 0, group), 0);
    t.chmod("", 0775);
    std::string before = t.read(s.file);
    ino_t inode = stat_of(t, s.file).st_ino;
    Result r = run(child);
    if (r.status == 126) GTEST_SKIP() << "cannot run as an unprivileged user here";
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    struct stat st = stat_of(t, s.file);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_NE(t.read(s.file), before);
  }
}

// A file with no write bit at all is read-only for root too: code 5, nothing changed,
// and MARUNE publishes nothing.
TEST(Permissions, ReadOnlyHoldsForRoot) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  for (const Save& s : line_file_saves()) {
    for (int mode : {0444, 0555}) {
      SCOPED_TRACE(std::string(s.what) + (mode == 0444 ? ", 444" : ", 555"));
      Tree t;
      save_files(t);
      t.chmod(s.file, mode);
      auto before = t.snapshot();
      Child child;
      child.exe = s.exe;
      child.args = s.args;
      child.input = s.keys;
      child.cwd = t.root();
      Result r = run(child);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 5) << r.out << r.err;
      EXPECT_TRUE(r.err.ends_with(": " + s.file + ": open for writing: Permission denied\n"))
          << r.err;
      EXPECT_EQ(t.snapshot(), before);
    }
  }
  // A test run never writes the week file, so a read-only one does not stop it.
  Tree t;
  write_station(t);
  t.chmod("marune.id", 0444);
  Child child;
  child.exe = marune_exe();
  child.args = {"TEST"};
  child.cwd = t.root();
  Result r = run(child);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(t.read("marune.id"), week_file());
  EXPECT_TRUE(t.exists("report.imp"));
}

}  // namespace
}  // namespace faults
