// The run record as a run finds it: the record of a stopped run is settled before the
// week is read, a dry run only says so, and a normal run leaves none. A pending record is
// only ever finished; where the settle cannot be certain, the run stops with 5 and keeps
// the record.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
                             "\nlock\tnotices\tnotices.l";  // cut while it was added
  write_own("marune.run", record);
  Outcome dry = run_marune({"--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.err.find("marune.run: the last run was stopped; a real run settles it"),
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
// record and touches nothing.
TEST(RunRecord, APendingRecordIsFinishedOrKept) {
  struct Case {
    const char* what;
    std::string (*record)();  // made after the files are there
    int status;                 // 2: settled, then no log for the week
    const char* week;           // the week file after the run
    std::string notices;        // notices.txt after the run ("" : as it was)
    const char* says;
  };
  const std::string published = kWaiting + kOurs;
  const Case cases[] = {
      {"the staged file still under its own name",
       [] {
         return kHead + "pending\nweek\t8\nrename\tnotices\t.notices.txt.Ab3dE6\t" +
                identity(".notices.txt.Ab3dE6") + "\nwhole\n";
       },
       2, "8", published, "after its commit point"},
      {"the target holds it already",
       [] {
         const std::string id = identity(".notices.txt.Ab3dE6");
         std::rename(".notices.txt.Ab3dE6", "notices.txt");
         return kHead + "pending\nweek\t8\nrename\tnotices\t.notices.txt.Ab3dE6\t" + id +
                "\nwhole\n";
       },
       2, "8", published, "after its commit point"},
      {"the staged file gone (removed by hand), the target without it",
       [] {
         const std::string id = identity(".notices.txt.Ab3dE6");
         std::remove(".notices.txt.Ab3dE6");
         return kHead + "pending\nweek\t8\nrename\tnotices\t.notices.txt.Ab3dE6\t" + id +
                "\nwhole\n";
       },
       5, "7", kWaiting, "messages are gone, and notices.txt does not hold them"},
      {"another file under the staged name",
       [] {
         return kHead + "pending\nweek\t8\nrename\tnotices\t.notices.txt.Ab3dE6\t1\t2\nwhole\n";
       },
       5, "7", kWaiting, "does not hold them"},
      {"a DOS week past 52",
       [] {
         return kHead + "pending\nweek\t53\nrename\tnotices\t.notices.txt.Ab3dE6\t" +
                identity(".notices.txt.Ab3dE6") + "\nwhole\n";
       },
       2, "53", published, "after its commit point"},
      {"a name outside the target's folder",
       [] { return kHead + "pending\nweek\t8\nrename\tnotices\t../x\t1\t2\nwhole\n"; }, 5, "7",
       kWaiting, "not a record of this program"},
      {"a name of no form this program makes",
       [] { return kHead + "pending\nweek\t8\nrename\tnotices\tmarune.cfg\t1\t2\nwhole\n"; }, 5,
       "7", kWaiting, "not a record of this program"},
      {"a target the settings do not name",
       [] {
         return std::string(
             "target\tnotices\tother.txt\npending\nweek\t8\nrename\tnotices\t.other.txt."
             "Ab3dE6\t1\t2\nwhole\n");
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
    Outcome o = run_marune();
    kept().reset();
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(split_crlf(read("marune.id"))[0], c.week);
    EXPECT_EQ(read("notices.txt"), c.notices);
    EXPECT_EQ(ScratchDir::exists("marune.run"), c.status == 5);
    if (c.status == 5) {
      EXPECT_EQ(read("marune.run"), record) << "the record is kept as it was";
    }
  }
}

// A target written in place: cut back to the size the record keeps, then the staged bytes,
// once, however often the settle comes to it.
TEST(RunRecord, ATargetWrittenInPlaceTakesTheBytesOnce) {
  for (bool written_already : {false, true}) {
    SCOPED_TRACE(written_already ? "written already" : "not written yet");
    ScratchDir dir;
    station(kLog);
    ScratchDir::write("notices.txt", written_already ? kWaiting + kOurs : kWaiting + "\x1a junk");
    write_own(".notices.txt.Ab3dE6", kOurs);
    write_own("marune.run", kHead + "pending\nweek\t8\nappend\tnotices\t.notices.txt.Ab3dE6\t" +
                                identity(".notices.txt.Ab3dE6") + "\t" +
                                std::to_string(kWaiting.size()) + "\nwhole\n");
    Outcome o = run_marune();
    kept().reset();
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(read("notices.txt"), kWaiting + kOurs);
    EXPECT_EQ(split_crlf(read("marune.id"))[0], "8");
    EXPECT_FALSE(ScratchDir::exists("marune.run"));
    EXPECT_FALSE(ScratchDir::exists(".notices.txt.Ab3dE6"));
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
      EXPECT_NE(o.err.find(std::string(name) + ": a run record of another account; nothing was done"),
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
  r.locks[0].id = {12, 34, 0, 0};
  r.pending = r.has_week = r.has_state = r.whole = r.published = true;
  r.week = -3;
  std::snprintf(r.state.last, RunRecord::kNameCap, "marune.pos.new");
  r.file_count = 1;
  r.files[0] = {true, 77, {Folder::notices, ".mail.in.aB3dE6", {5, 6, 0, 0}}};
  RunRecord back;
  ASSERT_EQ(back.read(r.text()), nullptr) << r.text();
  EXPECT_EQ(back.text(), r.text());
  EXPECT_EQ(back.week, -3);
  EXPECT_EQ(back.files[0].cut, 77);
}

}  // namespace
}  // namespace marune::test
