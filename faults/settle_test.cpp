// The settle of a run stopped past its commit point, where the next run meets trouble: a
// target's folder gone for a run, a run from another folder, a read error on the record,
// a failed folder sync, and records another account wrote. Where it cannot be certain the
// run stops with 5 and keeps the record; the run after it gives every message once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "child.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

const std::string kWaiting = "SP QX5AB\r\nwaiting\r\n/EX\r\n";

// A DOS station whose targets lie in mail/, with mail waiting in both.
void mail_station(const Tree& t, const std::string& dir = "") {
  if (!dir.empty()) t.mkdir(dir.substr(0, dir.size() - 1));
  write_station(t, dir, 6);
  t.write(dir + "marune.cfg", marune_settings("", "", "mail/notices.imp", "mail/report.imp"));
  t.mkdir(dir + "mail");
  t.write(dir + "mail/notices.imp", kWaiting);
  t.write(dir + "mail/report.imp", kWaiting);
}

Result marune_in(const std::string& cwd, const std::vector<std::string>& strace = {},
                 const std::vector<std::string>& args = {}) {
  Child c;
  c.exe = marune_exe();
  c.args = args;
  c.cwd = cwd;
  c.timeout_seconds = 60;
  return run_traced(c, strace);
}

// Killed right after its commit point: the record is pending, no target renamed yet (the
// record's rewrite is the run's first rename).
void kill_past_commit(const std::string& cwd) {
  Result r = marune_in(cwd, {"-qq", "-o", "/dev/null", "-e", "trace=renameat", "-e",
                             "inject=renameat:signal=KILL:when=2"});
  ASSERT_EQ(r.status, 128 + 9) << r.err;
}

// The station's files after a clean run of week 7.
std::map<std::string, std::string> whole_run(const std::string& dir = "") {
  Tree t;
  mail_station(t, dir);
  EXPECT_EQ(marune_in(t.path(dir)).status, 0);
  auto files = t.snapshot(dir + "mail");
  files["marune.id"] = t.read(dir + "marune.id");
  return files;
}

std::map<std::string, std::string> files_now(const Tree& t, const std::string& dir = "") {
  auto files = t.snapshot(dir + "mail");
  files["marune.id"] = t.read(dir + "marune.id");
  return files;
}

void skip_without_strace() {
  if (strace_exe().empty()) GTEST_SKIP() << "strace is not installed";
  Tree t;
  mail_station(t);
  Result r = marune_in(t.root(), {"-qq", "-o", "/dev/null", "-e", "trace=none"});
  if (r.status != 0) GTEST_SKIP() << "strace cannot trace the run here";
}

// A station whose last run was killed right after its commit point.
class StoppedPastCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    skip_without_strace();
    if (IsSkipped()) return;
    whole = whole_run();
    mail_station(t);
    kill_past_commit(t.root());
  }
  std::map<std::string, std::string> whole;
  Tree t;
};

// The targets' folder is gone for one run (an unmounted share): that run stops with 5 and
// says where the messages are; once the folder is back the next run publishes them.
TEST_F(StoppedPastCommit, ATargetsFolderGoneForOneRun) {
  std::filesystem::rename(t.path("mail"), t.path("away"));
  Result gone = marune_in(t.root());
  EXPECT_EQ(gone.status, 5) << gone.err;
  EXPECT_NE(gone.err.find("marune: mail/: cannot be opened (No such file or directory); the "
                          "stopped run's messages are kept in .report.imp."),
            std::string::npos)
      << gone.err;
  EXPECT_NE(gone.err.find("; they are published by the next run once the folder is back"),
            std::string::npos)
      << gone.err;
  EXPECT_EQ(t.read("marune.id"), week_file()) << "a week advanced that was not seen published";
  EXPECT_TRUE(t.exists("marune.run"));
  std::filesystem::rename(t.path("away"), t.path("mail"));
  Result back = marune_in(t.root());
  EXPECT_EQ(back.status, 2) << back.err;  // settled; then no log for week 8
  EXPECT_EQ(files_now(t), whole);
}

// A run from another folder settles the same: by -C, and from a folder whose own settings
// name the same week file and targets.
TEST(Settle, ARunFromAnotherFolder) {
  skip_without_strace();
  if (IsSkipped()) return;
  const auto whole = whole_run("st/");
  for (bool by_option : {true, false}) {
    SCOPED_TRACE(by_option ? "-C" : "settings of its own");
    Tree t;
    mail_station(t, "st/");
    kill_past_commit(t.path("st"));
    Result r;
    if (by_option) {
      r = marune_in(t.root(), {}, {"-C", "st"});
    } else {
      t.mkdir("other");
      t.write("other/marune.cfg", marune_settings("../st/", "../st/", "../st/mail/notices.imp",
                                                  "../st/mail/report.imp"));
      r = marune_in(t.path("other"));
    }
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("after its commit point"), std::string::npos) << r.err;
    EXPECT_EQ(files_now(t, "st/"), whole);
    EXPECT_FALSE(t.exists("st/marune.run"));
  }
}

// A target that is a link of the running account's own (allowed): the staged file is made
// beside the file it leads to, and the record names that file, so that the next run
// settles the stopped one.
TEST(Settle, ATargetThatIsALinkOfItsOwn) {
  skip_without_strace();
  if (IsSkipped()) return;
  auto linked = [](const Tree& t) {
    mail_station(t);
    std::filesystem::rename(t.path("mail/notices.imp"), t.path("mail/real.imp"));
    std::filesystem::create_symlink("real.imp", t.path("mail/notices.imp"));
  };
  Tree clean;
  linked(clean);
  ASSERT_EQ(marune_in(clean.root()).status, 0);
  Tree t;
  linked(t);
  kill_past_commit(t.root());
  ASSERT_TRUE(t.exists("marune.run"));
  Result r = marune_in(t.root());
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("after its commit point"), std::string::npos) << r.err;
  EXPECT_EQ(t.read("mail/real.imp"), clean.read("mail/real.imp"));
  EXPECT_EQ(t.read("mail/report.imp"), clean.read("mail/report.imp"));
  EXPECT_EQ(t.read("marune.id"), clean.read("marune.id"));
  EXPECT_TRUE(std::filesystem::is_symlink(t.path("mail/notices.imp")));
}

// A record that cannot be read is no empty record: the run stops with 5 and keeps it.
TEST_F(StoppedPastCommit, AReadErrorOnTheRecordStops) {
  const std::string record = t.read("marune.run");
  Result r = marune_in(t.root(), {"-qq", "-o", "/dev/null", "-P", t.path("marune.run"), "-e",
                                  "trace=read", "-e", "inject=read:error=EIO"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("marune: marune.run: read: Input/output error; nothing was done"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(t.read("marune.run"), record);
  EXPECT_EQ(t.read("marune.id"), week_file());
  EXPECT_EQ(marune_in(t.root()).status, 2);
  EXPECT_EQ(files_now(t), whole);
}

// A folder's sync that fails, at each of them in turn: the run stops with the cause, and
// the run after it gives every message once.
TEST(Settle, AFailedFolderSyncStops) {
  skip_without_strace();
  if (IsSkipped()) return;
  const auto whole = whole_run();
  int syncs = 0;
  {
    Tree t;
    mail_station(t);
    const std::string log = t.path("../syncs.txt");
    marune_in(t.root(),
              {"-qq", "-o", log, "-P", t.path("mail"), "-P", t.root(), "-e", "trace=fsync"});
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      ++syncs;
    std::filesystem::remove(log);
  }
  ASSERT_GT(syncs, 3);
  for (int k = 1; k <= syncs; ++k) {
    SCOPED_TRACE("folder sync " + std::to_string(k));
    Tree t;
    mail_station(t);
    Result r = marune_in(t.root(),
                         {"-qq", "-o", "/dev/null", "-P", t.path("mail"), "-P", t.root(), "-e",
                          "trace=fsync", "-e", "inject=fsync:error=EIO:when=" + std::to_string(k)});
    EXPECT_NE(r.status, 0) << "a failed sync passed in silence";
    EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
    Result next = marune_in(t.root());
    EXPECT_TRUE(next.status == 0 || next.status == 2) << next.err;
    EXPECT_EQ(files_now(t), whole) << r.err << next.err;
  }
}

// As root, a record that a member wrote (marune.run or marune.pos.new): in a station folder
// the board's group may write the run stops at the folder; in root's own folder, where such
// a file could only be one root gave away, at the record. Either way with 5 at once, and it
// copies, removes and renames nothing.
TEST(Settle, ARecordOfAnotherAccountIsNotObeyed) {
  if (!can_drop_privileges()) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    const char* name;
    bool members;  // the member's own file; else root's, which the group may write
  };
  const Case cases[] = {
      {"a member's record", "marune.run", true},
      {"root's record the group may write", "marune.run", false},
      {"a member's state copy", "marune.pos.new", true},
  };
  for (const Case& c : cases) {
    for (bool shared : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (shared ? ", the group's folder" : ", root's folder"));
      Tree t;
      mail_station(t);
      shared_folder(t);
      if (!shared) {
        ASSERT_EQ(::chown(t.root().c_str(), 0, 0), 0);
        t.chmod("", 0755);
      }
      t.write("secret/root-only", "ROOT ONLY\r\n", 0600);
      // What a forged record would have root do: take the root-only file as the state,
      // and a week to skip to.
      t.write(c.name,
              "target\treport\treport.imp\ntarget\tnotices\tnotices.imp\npending\nweek\t30\n"
              "state\tstation\tmarune.pos.new\t1\t2\nrename\treport\t.report.imp.Ab3dE6\t1\t2\n"
              "whole\n",
              c.members ? 0644 : 0664);
      if (c.members) {
        ASSERT_EQ(::chown(t.path(c.name).c_str(), static_cast<uid_t>(unprivileged_uid()),
                          static_cast<gid_t>(unprivileged_gid())),
                  0);
      }
      const auto before = t.snapshot();
      Result r = marune_in(t.root());
      EXPECT_EQ(r.status, 5) << r.err;
      EXPECT_NE(r.err.find(shared ? "marune: marune.cfg: open for reading: " +
                                        at_gate(t.root(), second_group())
                                  : std::string("marune: ") + c.name +
                                        ": a run record of another account; nothing was done"),
                std::string::npos)
          << r.err;
      auto after = t.snapshot();
      after.erase("marune.lock");
      auto was = before;
      was.erase("marune.lock");
      EXPECT_EQ(after, was) << "a file was copied, removed or renamed";
    }
  }
}

}  // namespace
}  // namespace faults
