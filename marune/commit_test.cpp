// The run record as a run finds it: the record of a stopped run is settled before the
// week is read, a dry run only says so, and a normal run leaves none. A pending record is
// only ever finished; where the settle cannot be certain, the run stops with 5 and keeps
// the record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "import_lock.hpp"
#include "run_record.hpp"
#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

// A file's device and inode as the record writes them.
std::string identity(const char* name) {
  struct stat st {};
  EXPECT_EQ(::stat(name, &st), 0) << name;
  return std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino);
}

// A file line of the record for the staged file, its own messages from `own` on, and the
// target as copied (nullptr: none there).
std::string file_line(const char* key, const char* staged, size_t own, size_t cut,
                      const char* copied) {
  struct stat st {};
  EXPECT_EQ(::stat(staged, &st), 0) << staged;
  std::string line = std::string(key) + "\tnotices\t" + staged + "\t" + identity(staged) + "\t" +
                     std::to_string(st.st_size) + "\t" + std::to_string(own) + "\t" +
                     std::to_string(cut);
  if (!copied) return line + "\t-\t-\t-\t-\n";
  EXPECT_EQ(::stat(copied, &st), 0) << copied;
  return line + "\t" + identity(copied) + "\t" + std::to_string(st.st_size) + "\t" +
         std::to_string(st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec) + "\n";
}

const Lines kLog = {"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET FILENAME.ZIP"};
const std::string kWaiting = "SP QX5AB\r\nwaiting\r\n/EX\r\n";
const std::string kOurs = "SP QX9ZZ\r\nours\r\n/EX\r\n";
const std::string kHead =
    "# MARUNE's run record\ntarget\treport\treport.txt\ntarget\tnotices\tnotices.txt\n";

void write_own(const char* name, const std::string& text) {
  ScratchDir::write(name, text);
  ::chmod(name, 0600);
}

// A run that came to its end leaves no record, nor anything beside it.
TEST(RunRecord, NoneAfterARun) {
  for (const char* arg : {"", "TEST"}) {
    SCOPED_TRACE(arg);
    ScratchDir dir;
    station(kLog);
    Outcome o = run_marune(*arg ? Lines{arg} : Lines{});
    ASSERT_EQ(o.status, 0) << o.err;
    kept().reset();
    EXPECT_FALSE(ScratchDir::exists("marune.run"));
    EXPECT_FALSE(ScratchDir::exists("marune.pos.new"));
  }
}

// A run stopped before its commit point: the next run removes its files and its lock and
// does the week; the waiting mail is kept once. A dry run before it changes nothing and
// says that a real run settles the record.
TEST(RunRecord, StoppedBeforeItsCommitPoint) {
  ScratchDir dir;
  station(kLog);
  ScratchDir::write("notices.txt", kWaiting);
  ScratchDir::write(".notices.txt.Ab3dE6", kWaiting + kOurs);
  ScratchDir::write(".notices.txt.Fg4hI7", kOurs);
  ScratchDir::write(".marune.id.Jk5lM8", "8\r\n");
  ScratchDir::write("notices.lck", "marune 1 -\n");
  const std::string record = kHead + "lock\tnotices\tnotices.lck\t" + identity("notices.lck") +
                             "\tmarune 1 -\nlock\tnotices\tnotices.l";  // cut while it was added
  write_own("marune.run", record);
  Outcome dry = run_marune({"--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.err.find("marune.run: the last run was stopped before it published; a real run "
                         "removes its files first"),
            std::string::npos)
      << dry.err;
  EXPECT_EQ(read("marune.run"), record);
  kept().reset();
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("stopped before it published; it changed nothing"), std::string::npos)
      << o.err;
  kept().reset();
  EXPECT_EQ(read("notices.txt"),
            kWaiting + notice("LA2XYZ", "FILENAME.ZIP", "12-02", "09:35", "VHF"));
  for (const char* left : {"marune.run", ".notices.txt.Ab3dE6", ".notices.txt.Fg4hI7",
                           ".marune.id.Jk5lM8", "notices.lck"})
    EXPECT_FALSE(ScratchDir::exists(left)) << left;
  EXPECT_EQ(split_crlf(read("marune.id"))[0], "8");
}

// A pending record: the next run finishes the publish and writes the week the record
// names, then runs that week; where it cannot be certain it stops with 5, keeps the
// record and touches nothing. The target is as the stopped run copied it, or changed
// since by another writer or by the board (which takes the file under its lock).
void append(const char* name, const std::string& bytes) {
  std::FILE* f = std::fopen(name, "ab");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

const std::string kLate = "SP QX7CD\r\nlate\r\n/EX\r\n";
const std::string kOther = "SP QX3EF\r\nother\r\n/EX\r\n";
const std::string kLockLine = "lock\tnotices\tnotices.lck\t1\t2\tmarune 99 -\n";

// The record of the fixture's staged file, as copied from notices.txt, under the stopped
// run's lock (which the board removes, as one it finds old, before it takes the file).
std::string staged_record() {
  ScratchDir::write("notices.lck", "marune 99 -\n");
  return kHead + kLockLine + "pending\nweek\t8\n" +
         file_line("rename", ".notices.txt.Ab3dE6", kWaiting.size(), kWaiting.size(),
                   "notices.txt") +
         "whole\n";
}

// The record as it reads after its folder was attached again with another device number.
std::string on_another_device(const std::string& record) {
  struct stat st {};
  ::stat(".", &st);
  std::string dev(1, '\t');
  dev += std::to_string(st.st_dev);
  dev += '\t';
  std::string out;
  size_t from = 0;
  for (size_t at; (at = record.find(dev, from)) != std::string::npos; from = at + dev.size())
    out += record.substr(from, at - from) + "\t1\t";
  return out + record.substr(from);
}

TEST(RunRecord, APendingRecordIsFinishedOrKept) {
  struct Case {
    const char* what;
    std::string (*record)();  // made after the files are there
    int status;               // 2: settled, then no log for the week
    const char* week;         // the week file after the run
    std::string notices;      // notices.txt after the run ("-": none)
    const char* says;
  };
  const std::string published = kWaiting + kOurs;
  const Case cases[] = {
      {"the staged file still under its own name", [] { return staged_record(); }, 2, "8",
       published, "after its commit point"},
      {"the target holds it already",
       [] {
         const std::string r = staged_record();
         std::rename(".notices.txt.Ab3dE6", "notices.txt");
         return r;
       },
       2, "8", published, "after its commit point"},
      {"mail appended after the copy: kept, after the run's",
       [] {
         const std::string r = staged_record();
         append("notices.txt", kLate);
         return r;
       },
       2, "8", published + kLate, "after its commit point"},
      {"the target gone (the board took it): only the run's own",
       [] {
         const std::string r = staged_record();
         std::remove("notices.lck");
         std::remove("notices.txt");
         return r;
       },
       2, "8", kOurs, "after its commit point"},
      {"taken by the board and begun again by another writer",
       [] {
         const std::string r = staged_record();
         std::remove("notices.lck");
         std::remove("notices.txt");
         ScratchDir::write("notices.txt", kOther);
         return r;
       },
       2, "8", kOther + kOurs, "after its commit point"},
      {"taken by the board, which holds its own lock again",
       [] {
         const std::string r = staged_record();
         ScratchDir::write("notices.lck", "");
         std::remove("notices.txt");
         return r;
       },
       5, "7", "-", "the board's lock stayed"},
      {"an earlier settle gave the run's own already",
       [] {
         const std::string r = staged_record();
         std::remove("notices.lck");
         std::remove("notices.txt");
         ScratchDir::write("notices.txt", kOther + kOurs + kLate);
         return r;
       },
       2, "8", kOther + kOurs + kLate, "after its commit point"},
      {"replaced while the run's lock stood",
       [] {
         const std::string r = staged_record();
         std::remove("notices.txt");
         ScratchDir::write("notices.txt", kOther);
         return r;
       },
       5, "7", kOther, "while its lock stood"},
      {"cut shorter",
       [] {
         const std::string r = staged_record();
         ::truncate("notices.txt", 5);
         return r;
       },
       5, "7", kWaiting.substr(0, 5), "changed since the stopped run copied it, while its lock"},
      {"changed within",
       [] {
         const std::string r = staged_record();
         ScratchDir::write("notices.txt", "SP QX5AB\r\nwritten\r\n/EX\r\n" + kLate);
         return r;
       },
       5, "7", "SP QX5AB\r\nwritten\r\n/EX\r\n" + kLate, "changed since the stopped run copied it"},
      {"the staged file gone (removed by hand), the target without it",
       [] {
         const std::string r = staged_record();
         std::remove(".notices.txt.Ab3dE6");
         return r;
       },
       5, "7", kWaiting, "it cannot be told whether the board got"},
      {"another file under the staged name",
       [] {
         const std::string r = staged_record();
         std::remove(".notices.txt.Ab3dE6");
         write_own(".notices.txt.Ab3dE6", kOurs);
         return r;
       },
       5, "7", kWaiting, "it cannot be told whether the board got"},
      {"the folder attached again, with another device number",
       [] {
         const std::string r = on_another_device(staged_record());
         return r;
       },
       2, "8", published, "after its commit point"},
      {"the folder attached again, the target holding the messages already",
       [] {
         const std::string r = on_another_device(staged_record());
         std::rename(".notices.txt.Ab3dE6", "notices.txt");
         return r;
       },
       2, "8", published, "after its commit point"},
      {"a DOS week past 52",
       [] {
         std::string r = staged_record();
         r.replace(r.find("week\t8"), 6, "week\t53");
         return r;
       },
       2, "53", published, "after its commit point"},
      {"a name outside the target's folder",
       [] {
         return kHead +
                "pending\nweek\t8\nrename\tnotices\t../x\t1\t2\t9\t0\t0\t-\t-\t-\t-\nwhole\n";
       },
       5, "7", kWaiting, "not a record of this program"},
      {"a name of no form this program makes",
       [] {
         return kHead +
                "pending\nweek\t8\nrename\tnotices\tmarune.cfg\t1\t2\t9\t0\t0\t-\t-\t-\t-\nwhole\n";
       },
       5, "7", kWaiting, "not a record of this program"},
      {"a target the settings do not name",
       [] {
         return std::string(
             "target\tnotices\tother.txt\npending\nweek\t8\nrename\tnotices\t.other.txt."
             "Ab3dE6\t1\t2\t9\t0\t0\t-\t-\t-\t-\nwhole\n");
       },
       5, "7", kWaiting, "a target the settings do not name"},
      {"a pending record cut short", [] { return kHead + "pending\nweek\t8\n"; }, 5, "7", kWaiting,
       "not a record of this program"},
      {"a week that is no number", [] { return kHead + "pending\nweek\tfifty\n"; }, 5, "7",
       kWaiting, "not a record of this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    station(kLog);
    ScratchDir::write("notices.txt", kWaiting);
    write_own(".notices.txt.Ab3dE6", published);
    const std::string record = c.record();
    write_own("marune.run", record);
    // The dry run first: the real run's status and line, and nothing changed. (A lock the
    // board holds now is not waited for: it may be gone when the real run comes.)
    const std::string notices_before = read("notices.txt");
    Outcome dry = run_marune({"--dry-run"});
    kept().reset();
    const bool waits = std::string(c.says).find("board's lock") != std::string::npos;
    EXPECT_EQ(dry.status, waits ? 2 : c.status) << dry.err;
    if (c.status == 5 && !waits) {
      EXPECT_NE(dry.err.find(std::string(c.says)), std::string::npos) << dry.err;
      EXPECT_NE(dry.err.find("(a real run would stop with status 5)"), std::string::npos)
          << dry.err;
    }
    EXPECT_EQ(read("notices.txt"), notices_before);
    EXPECT_EQ(read("marune.run"), record);
    const long long wait = board::lock_wait_limit_ns();
    board::lock_wait_limit_ns() = 200000000LL;  // the board's lock: not a minute here
    Outcome o = run_marune();
    board::lock_wait_limit_ns() = wait;
    kept().reset();
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(split_crlf(read("marune.id"))[0], c.week);
    EXPECT_EQ(ScratchDir::exists("notices.txt") ? read("notices.txt") : "-", c.notices);
    EXPECT_EQ(ScratchDir::exists("marune.run"), c.status == 5);
    if (c.status == 2) {
      EXPECT_FALSE(ScratchDir::exists("notices.lck")) << "its lock left";
    }
    if (c.status == 5) {
      EXPECT_EQ(read("marune.run"), record) << "the record is kept as it was";
      EXPECT_EQ(o.err.find("Remove marune.run to run the week again"), std::string::npos)
          << "no advice to send the week again where the target may hold it";
    }
  }
}

// A run stopped after its publish but before it let go of its locks: the board's lock that
// stands at the recorded name now (a file system gives a freed inode again) is the
// board's, by its content, and stays.
TEST(RunRecord, TheBoardsLockAtTheRecordedInodeStays) {
  ScratchDir dir;
  station(kLog);
  write_own(".notices.txt.Ab3dE6", kWaiting + kOurs);
  ScratchDir::write("notices.txt", kWaiting);
  std::string record = staged_record();
  std::rename(".notices.txt.Ab3dE6", "notices.txt");
  std::remove("notices.lck");
  ScratchDir::write("notices.lck", "");  // the board's, at the inode the run's had
  struct stat st {};
  ASSERT_EQ(::stat("notices.lck", &st), 0);
  const std::string at = "notices.lck\t" + identity("notices.lck");
  record.replace(record.find("notices.lck\t1\t2"), std::string("notices.lck\t1\t2").size(), at);
  record += "published\n";
  write_own("marune.run", record);
  Outcome o = run_marune();
  kept().reset();
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(ScratchDir::exists("notices.lck")) << "the board's lock was removed";
  EXPECT_EQ(read("notices.txt"), kWaiting + kOurs);
  EXPECT_FALSE(ScratchDir::exists("marune.run"));
}

// The run that finishes a stopped one says so in its line of the system log, with the
// messages the settle published: the journal counts every message once.
TEST(RunRecord, TheJournalCountsTheSettledMessages) {
  ScratchDir dir;
  station(kLog);
  ScratchDir::write("fbblog.8", crlf(kLog));
  ScratchDir::write("notices.txt", kWaiting);
  write_own(".notices.txt.Ab3dE6", kWaiting + kOurs + kOurs);
  write_own("marune.run", staged_record());
  kit::testing::SystemLogSink log;
  kit::SET_NOW(run_clock());
  Outcome o = kit::testing::run_session({{}, "", true, "marune"}, run_kept);
  kit::SET_NOW(0);
  kept().reset();
  ASSERT_EQ(o.status, 0) << o.err;
  const Lines lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      lines[0].starts_with("<14>marune: the stopped run finished: 2 messages published; "
                           "week 8: 1 download"))
      << lines[0];
}

// A target written in place: the staged bytes once after the size the record keeps,
// however often the settle comes to it; what another writer added is kept, a Ctrl-Z's
// junk goes, and a target cut shorter or replaced stops the run with nothing written.
TEST(RunRecord, ATargetWrittenInPlaceTakesTheBytesOnce) {
  struct Case {
    const char* what;
    std::string before, after;  // notices.txt before the settle ("" after: as it was)
    size_t cut, copied;         // its bytes the run copied up to a Ctrl-Z, and its size then
    bool replace;               // notices.txt another file than the one copied
    int status;
  };
  const Case cases[] = {
      {"not written yet", kWaiting, kWaiting + kOurs, kWaiting.size(), kWaiting.size(), false, 2},
      {"written already", kWaiting + kOurs, kWaiting + kOurs, kWaiting.size(), kWaiting.size(),
       false, 2},
      {"written in part", kWaiting + kOurs.substr(0, 7), kWaiting + kOurs, kWaiting.size(),
       kWaiting.size(), false, 2},
      {"written, then a late append", kWaiting + kOurs + kLate, kWaiting + kOurs + kLate,
       kWaiting.size(), kWaiting.size(), false, 2},
      {"an append after the copy", kWaiting + kLate, kWaiting + kLate + kOurs, kWaiting.size(),
       kWaiting.size(), false, 2},
      {"after a Ctrl-Z", kWaiting + "\x1a junk", kWaiting + kOurs, kWaiting.size(),
       kWaiting.size() + 6, false, 2},
      {"after a Ctrl-Z, written in part", kWaiting + kOurs.substr(0, 5), kWaiting + kOurs,
       kWaiting.size(), kWaiting.size() + 6, false, 2},
      {"cut shorter", kWaiting.substr(0, 9), "", kWaiting.size(), kWaiting.size(), false, 5},
      {"replaced, longer", kOther + kOther, "", kWaiting.size(), kWaiting.size(), true, 5},
      {"replaced, shorter", "SP X\r\n", "", kWaiting.size(), kWaiting.size(), true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    station(kLog);
    ScratchDir::write("notices.txt", (kWaiting + "\x1a junk").substr(0, c.copied));
    write_own(".notices.txt.Ab3dE6", kWaiting + kOurs);
    const std::string line =
        file_line("append", ".notices.txt.Ab3dE6", kWaiting.size(), c.cut, "notices.txt");
    if (c.replace) std::remove("notices.txt");
    ScratchDir::write("notices.txt", c.before);
    ScratchDir::write("notices.lck", "marune 99 -\n");
    const std::string record = kHead + kLockLine + "pending\nweek\t8\n" + line + "whole\n";
    write_own("marune.run", record);
    Outcome o = run_marune();
    kept().reset();
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(read("notices.txt"), c.after.empty() ? c.before : c.after);
    EXPECT_EQ(split_crlf(read("marune.id"))[0], c.status == 2 ? "8" : "7");
    EXPECT_EQ(ScratchDir::exists("marune.run"), c.status == 5);
    EXPECT_EQ(ScratchDir::exists(".notices.txt.Ab3dE6"), c.status == 5);
  }
}

// A record or a state copy that is not this account's own alone is never read: the run
// stops at once and touches nothing.
TEST(RunRecord, OnlyARecordOfItsOwnIsRead) {
  for (const char* name : {"marune.run", "marune.pos.new"}) {
    for (int mode : {0620, 0602}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(mode));
      ScratchDir dir;
      station(kLog);
      ScratchDir::write(name, kHead + "pending\nweek\t8\n");
      ::chmod(name, static_cast<mode_t>(mode));
      const auto before = ScratchDir::read(name);
      Outcome o = run_marune();
      kept().reset();
      EXPECT_EQ(o.status, 5);
      EXPECT_NE(
          o.err.find(std::string(name) + ": a run record of another account; nothing was done"),
          std::string::npos)
          << o.err;
      EXPECT_EQ(read(name), before);
      EXPECT_EQ(read("marune.id"), "7\r\n");
      EXPECT_FALSE(ScratchDir::exists("report.txt"));
    }
  }
}

// The record's lines read back as they were written, for every key.
TEST(RunRecord, ItsLinesReadBack) {
  RunRecord r;
  std::snprintf(r.targets[0], RunRecord::kNameCap, "mail.in");
  std::snprintf(r.targets[1], RunRecord::kNameCap, "mail.in");
  r.lock_count = 1;
  r.locks[0].folder = Folder::report;
  std::snprintf(r.locks[0].last, RunRecord::kNameCap, "mail.lck");
  r.locks[0].id = {12, 34};
  std::snprintf(r.locks[0].owner, RunRecord::kOwnerCap, "marune 12 -");
  r.pending = r.has_week = r.has_state = r.whole = r.published = true;
  r.week = -3;
  std::snprintf(r.state.last, RunRecord::kNameCap, "marune.pos.new");
  r.file_count = 1;
  r.files[0].in_place = r.files[0].copied = true;
  r.files[0].cut = r.files[0].copied_state.size = 77;
  r.files[0].size = 100;
  r.files[0].staged = {Folder::notices, ".mail.in.aB3dE6", {5, 6}};
  RunRecord back;
  ASSERT_EQ(back.read(r.text()), nullptr) << r.text();
  EXPECT_EQ(back.text(), r.text());
  EXPECT_EQ(back.week, -3);
  EXPECT_EQ(back.files[0].cut, 77);
}

}  // namespace
}  // namespace marune::test
