// The run record as a run finds it: the record of a stopped run is settled before the
// week is read, a dry run only says so, and a normal run leaves none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.hpp"

namespace marune::test {
namespace {

// A file's identity as the record writes it; the next run removes a file it names only
// where its name is still that file.
std::string identity(const char* name) {
  struct stat st {};
  EXPECT_EQ(::stat(name, &st), 0) << name;
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         std::to_string(st.st_size) + " 0";
}

using kit::testing::ScratchDir;

const Lines kLog = {"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET FILENAME.ZIP"};
const std::string kWaiting = "SP QX5AB\r\nwaiting\r\n/EX\r\n";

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

// A run stopped before its publish (the first new import file still stands under its own
// name): the next run removes its files and does the week; the waiting mail is kept once.
// A dry run before it changes nothing and says that a real run settles the record.
TEST(RunRecord, StoppedBeforeItsPublish) {
  ScratchDir dir;
  station(kLog);
  ScratchDir::write("notices.txt", kWaiting);
  ScratchDir::write(".notices.txt.Ab3dE6", kWaiting + "SP QX9ZZ\r\nours\r\n/EX\r\n");
  ScratchDir::write(".notices.txt.Fg4hI7", "SP QX9ZZ\r\nours\r\n/EX\r\n");
  ScratchDir::write(".marune.id.Jk5lM8", "8\r\n");
  const std::string record =
      "# MARUNE's run record\ntarget\treport.txt\ntarget\tnotices.txt\npending\nweek\t8\n"
      "file\tnotices.txt\tnotices.txt\t./.notices.txt.Ab3dE6\t./.notices.txt.Fg4hI7\t"
      "notices.lck\t0 0 0 0\t1 0 0 0 0\t" +
      identity(".notices.txt.Ab3dE6") + "\t" + identity(".notices.txt.Fg4hI7") + "\n";
  ScratchDir::write("marune.run", record);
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
  for (const char* left :
       {"marune.run", ".notices.txt.Ab3dE6", ".notices.txt.Fg4hI7", ".marune.id.Jk5lM8"})
    EXPECT_FALSE(ScratchDir::exists(left)) << left;
  EXPECT_EQ(split_crlf(read("marune.id"))[0], "8");
}

// A run stopped after its publish: the next run writes the week the record names and does
// not report the week again; a record that does not read as one is only removed.
TEST(RunRecord, StoppedAfterItsPublish) {
  struct Case {
    const char* what;
    std::string record;
    const char* week;  // the week the next run reports
  };
  const Case cases[] = {
      {"published",
       "pending\nweek\t8\nfile\tnotices.txt\tnotices.txt\t./.gone.Ab3dE6\t./.gone.Ab3dE6\t"
       "notices.lck\t0 0 0 0\t0 0 0 0 0\t0 0 0 0\t0 0 0 0\n",
       "8"},
      {"not a record", "pending\nweek\tfifty\n", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    station(kLog);
    ScratchDir::write("fbblog.8", crlf({"0219093015 3CA LA3XYZ-1", "0219093520 3FYGET EIGHT.ZIP"}));
    ScratchDir::write("marune.run", c.record);
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.err;
    kept().reset();
    EXPECT_FALSE(ScratchDir::exists("marune.run"));
    EXPECT_EQ(split_crlf(read("report.txt"))[1], std::string("Yapp list for week ") + c.week);
  }
}

}  // namespace
}  // namespace marune::test
