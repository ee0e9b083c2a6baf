// Files the programs may not read or write, directories in place of files and
// directories that do not exist: each ends with the run-time stop's code for it and a line
// on standard error that names the file, the operation and the reason, and nothing the
// user had is changed. KOLVERT's failed save keeps the table instead of stopping; the quit
// after it ends with the save's code. The programs run as an unprivileged user, since root
// passes every permission check.
#include <gtest/gtest.h>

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
// advanced: a test run with a read-only week file works. A week file MARUNE may write in
// a folder it may not write is rewritten in place, and is never emptied by a run that
// stops before its end.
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
      {"a read-only folder", {}, 0644, 0555, false, 0, true},
      {"a read-only folder, stopped", {}, 0644, 0555, true, 1, false},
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
    EXPECT_EQ(t.snapshot("week").size(), 1u);
    EXPECT_EQ(t.exists("report.imp"), c.status == 0);
  }
}

}  // namespace
}  // namespace faults
