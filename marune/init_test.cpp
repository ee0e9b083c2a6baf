// marune --init: the settings from the board's fbb.conf, or carried over from 1.0.0's;
// a file the sysop changed is left; the placeholder calls stop a run with 5.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

const char kBoardConf[] =
    "#\nversion = FBB7.0.11\ncallsign = QX2BBS.FMLR.FRA.EU\nssid = 1\nsysop = qx2op\n"
    "data = /var/ax25/fbb\nimport = /var/ax25/fbb/mail/mail.in\n";

Outcome init(const Lines& more) {
  Lines args = {"--init"};
  args.insert(args.end(), more.begin(), more.end());
  return run_marune(args);
}

std::array<std::string, 18> values_in(const std::string& name) {
  return settings_values(read(name));
}

struct InitTest : ::testing::Test {
  ScratchDir dir;
  void SetUp() override {
    std::filesystem::create_directory("st");
    ScratchDir::write("fbb.conf", kBoardConf);
  }
};

TEST_F(InitTest, WritesAllEighteenValuesFromTheBoardsSettings) {
  Outcome o = init({"st", "-f", "fbb.conf"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto v = values_in("st/marune.cfg");
  const std::array<std::string, 18> want = {"QX2BBS",
                                            "QX2OP",
                                            "QX2BBS.FMLR.FRA.EU",
                                            "QX2BBS.FMLR.FRA.EU",
                                            "",
                                            "/var/ax25/fbb/log/",
                                            "/var/ax25/fbb/mail/mail.in",
                                            "/var/ax25/fbb/mail/mail.in",
                                            "A",
                                            "B",
                                            "C",
                                            "D",
                                            "E",
                                            "F",
                                            "G",
                                            "H",
                                            "I",
                                            "J"};
  EXPECT_EQ(v, want);
  // Its comments are the package's: only the value lines differ.
  EXPECT_EQ(read("st/marune.cfg"), fill_form(kSettingsForm, want));
  // A comment the sysop adds at the end stays a comment: port A keeps its name.
  ScratchDir::write("st/marune.cfg", read("st/marune.cfg") + "# my note\n");
  EXPECT_EQ(values_in("st/marune.cfg")[8], "A");
}

TEST_F(InitTest, LeavesAFileTheSysopChanged) {
  // The placeholder file as the package ships it is replaced; the same result again is
  // left as it is; a changed one is refused with 5 and kept.
  std::array<std::string, 18> shipped = settings_values(kSettingsForm);
  ScratchDir::write("st/marune.cfg", fill_form(kSettingsForm, shipped));
  ASSERT_EQ(init({"st", "-f", "fbb.conf"}).status, 0);
  const std::string written = read("st/marune.cfg");
  Outcome again = init({"st", "-f", "fbb.conf"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read("st/marune.cfg"), written);
  std::string changed = written;
  changed.replace(changed.find("QX2OP"), 5, "QX7OP");
  ScratchDir::write("st/marune.cfg", changed);
  Outcome refused = init({"st", "-f", "fbb.conf"});
  EXPECT_EQ(refused.status, 5);
  EXPECT_NE(refused.err.find("changed since it was installed"), std::string::npos) << refused.err;
  EXPECT_EQ(read("st/marune.cfg"), changed);
}

TEST_F(InitTest, BeforeTheBoardsFirstStart) {
  Outcome o = init({"st", "-f", "no-fbb.conf"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no-fbb.conf: not there: the board has not started yet. Start fbb once"),
            std::string::npos)
      << o.err;
  EXPECT_FALSE(std::filesystem::exists("st/marune.cfg"));
}

TEST_F(InitTest, CarriesOverTheSettingsOfTheEarlierRelease) {
  std::array<std::string, 18> old = settings_values(kForm100);
  old[4] = "/var/lib/ax25/fbb/";
  old[5] = "/var/ax25/fbb/log/";
  ScratchDir::write("old.cfg", fill_form(kForm100, old));
  ASSERT_EQ(init({"st", "--from", "old.cfg"}).status, 0);
  std::array<std::string, 18> want = old;
  want[4] = "";  // the week file beside the new settings
  EXPECT_EQ(values_in("st/marune.cfg"), want);
  // A file changed beyond that form is not carried over.
  std::filesystem::remove("st/marune.cfg");
  ScratchDir::write("old.cfg", fill_form(kForm100, old) + "# moved the ports\n");
  Outcome o = init({"st", "--from", "old.cfg"});
  EXPECT_EQ(o.status, 5);
  EXPECT_NE(o.err.find("changed beyond the form"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists("st/marune.cfg"));
}

// The calls as shipped stop the run and the dry run alike, before anything is published.
TEST(MarunePlaceholders, StopTheRunWithFive) {
  struct Case {
    const char* name;
    const char* bbs;
    const char* sysop;
  };
  const Case cases[] = {{"both", "N0BBS", "N0CALL"},
                        {"the board's", "n0bbs ", "LA9OP"},
                        {"the sysop's", "LA1BBS", "N0CALL"}};
  for (const Case& c : cases)
    for (const Lines& args : {Lines{}, Lines{"-n"}}) {
      SCOPED_TRACE(std::string(c.name) + (args.empty() ? "" : ", dry run"));
      ScratchDir dir;
      setenv("FBBCONF", "fbb.conf", 1);
      Lines cfg = settings();
      cfg[0] = c.bbs;
      cfg[1] = c.sysop;
      station({"010100000503CA QX9TJ-3", "010100000503FYGET A.ZIP"}, "7", cfg);
      Outcome o = run_marune(args);
      unsetenv("FBBCONF");
      EXPECT_EQ(o.status, 5);
      EXPECT_NE(o.err.find("marune.cfg: the calls are still the shipped N0BBS and N0CALL; "
                           "nothing is published. The board has not started yet (no fbb.conf)"),
                std::string::npos)
          << o.err;
      EXPECT_NE(o.out.find("SP "), 0u);
      EXPECT_FALSE(std::filesystem::exists("report.txt"));
      EXPECT_FALSE(std::filesystem::exists("notices.txt"));
      EXPECT_EQ(read("marune.id"), "7\r\n");
    }
}

// A station left for the sysop to finish by hand: marune.hold beside the week file stops
// the run and the dry run with its line until it is removed.
TEST(MaruneHold, StopsTheRunWithItsReason) {
  for (const Lines& args : {Lines{}, Lines{"-n"}}) {
    SCOPED_TRACE(args.empty() ? "run" : "dry run");
    ScratchDir dir;
    station({"010100000503CA QX9TJ-3", "010100000503FYGET A.ZIP"});
    ScratchDir::write("marune.hold", "move the old station's files here\n");
    Outcome o = run_marune(args);
    EXPECT_EQ(o.status, 5);
    EXPECT_NE(o.err.find("/marune.hold: move the old station's files here; nothing is published"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(std::filesystem::exists("report.txt"));
    std::filesystem::remove("marune.hold");
    EXPECT_EQ(run_marune(args).status, 0);
  }
}

// --out: the settings for a folder written to another file, as the package hands them
// to ucf; the week folder is the one the settings' folder calls for.
TEST_F(InitTest, WritesTheSettingsForAFolderElsewhere) {
  Outcome o = init({"/etc/marune", "-f", "fbb.conf", "--out", "st/new.cfg"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(values_in("st/new.cfg")[4], "/var/lib/marune/");
  EXPECT_EQ(values_in("st/new.cfg")[0], "QX2BBS");
}

}  // namespace
}  // namespace marune::test
