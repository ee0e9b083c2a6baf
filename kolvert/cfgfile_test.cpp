// The swap-exception file: what a load keeps, what a save writes, and how both fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "kolvert_testing.hpp"
#include "os_file.hpp"

namespace kolvert {
namespace {

using namespace kolvert::testing;

// Loads the file and saves it at once.
std::string load_and_save(const std::string& bytes) {
  // The table passes through memory once, so the result shows the load's cutting and the save's
  // filling together.
  ScratchDir::write(kFile, bytes);
  Outcome o = run("s\rq\r");
  EXPECT_EQ(o.status, 0);
  return ScratchDir::read(kFile);
}

TEST(SwapFile, HeaderAndFooterAreTheWritersOwn) {
  const size_t header_lengths[] = {52, 41, 52, 47, 1, 27, 24, 28, 29};
  const size_t footer_lengths[] = {52, 54, 40, 40, 41, 41, 1, 52};
  for (size_t i = 0; i < kHeader.size(); ++i)
    EXPECT_EQ(kHeader[i].size(), header_lengths[i]);
  for (size_t i = 0; i < kFooter.size(); ++i)
    EXPECT_EQ(kFooter[i].size(), footer_lengths[i]);

  ScratchDir dir;
  std::string saved = load_and_save("");
  EXPECT_EQ(saved, saved_file({}));
  // With no entries there are 9 header lines, the "***" marker and 8 footer lines: 9 + 1 + 8 = 18.
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 18);
}

// An entry shorter than 27 characters, filled with blanks to 27 as a save writes it.
std::string filled(const std::string& e) {
  // The entry may have at most 27 characters; with 28 the unsigned subtraction would wrap to a
  // huge count.
  return e + std::string(27 - e.size(), ' ');
}

// Stars grow only once: a saved line of 27 columns and "*" loads as 28 characters, needs no
// filling and gets another "*" in column 29. The next load cuts that line back to 28, so the
// following save writes the same bytes.
TEST(SwapFile, WhatALoadAndASaveKeep) {
  const std::string forty(40, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    Lines written;
  } cases[] = {
      {"empty file", "", {}},
      {"an entry the add command made grows a second star",
       saved_file({entry(1) + "*"}),
       {entry(1) + "**"}},
      {"from the second save on nothing grows", saved_file({entry(1) + "**"}), {entry(1) + "**"}},
      {"marker and comment lines anywhere",
       crlf({"# c", "E1", "***", "E2", "***tail", "#x", " #y", "**z", "E3"}),
       {filled("E1") + "*", filled("E2") + "*", filled(" #y") + "*", filled("**z") + "*",
        filled("E3") + "*"}},
      {"a long line keeps 28 characters", crlf({forty}), {forty.substr(0, 28) + "*"}},
      {"an empty line is an entry", crlf({"", "E"}), {filled("") + "*", filled("E") + "*"}},
      {"no line end after the last line", "E1\r\nE2", {filled("E1") + "*", filled("E2") + "*"}},
      {"nothing is changed or upper-cased",
       crlf({"oz1abc \x91\x9b\x86\t."}),
       {filled("oz1abc \x91\x9b\x86\t.") + "*"}},
      {"a short entry's star stays out of its fields from the second save on",
       saved_file({filled("") + "*", filled("A      B      C      D") + "*"}),
       {filled("") + "**", filled("A      B      C      D") + "**"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    EXPECT_EQ(load_and_save(c.bytes), saved_file(c.written)) << c.what;
  }
}

TEST(SwapFile, NinetyEntriesLoadWithCommentsAndMarkersBetween) {
  ScratchDir dir;
  Lines lines = {"# top"};
  for (const std::string& e : entries(90)) {
    lines.push_back(e);
    // Neither line may take up a place: were they counted, the load would pass 90 and stop.
    if (e == entry(45)) lines.insert(lines.end(), {"***", "#"});
  }
  std::string saved = load_and_save(crlf(lines));
  EXPECT_EQ(saved, saved_file(saved_entries(90)));
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 90 + 18);
}

TEST(SwapFile, NinetyOneEntriesStopTheLoad) {
  ScratchDir dir;
  const std::string bytes = crlf(entries(91));
  ScratchDir::write("t.cfg", bytes);
  Outcome o = run("q\r", {"t.cfg"});
  EXPECT_EQ(o.status, 1);
  // The file name is written without a line end, so the complaint follows it on row 15. Only the
  // complaint's own end moves the cursor to column 1 of row 16.
  EXPECT_EQ(o.row(15), std::string(14, ' ') + "Reading file : t.cfg" +
                           "To many CFG Line in t.cfg PLEASE delete some");
  EXPECT_EQ(o.screen.wherex(), 1);
  EXPECT_EQ(o.screen.wherey(), 16);
  EXPECT_EQ(o.screen.at(15, 15).attr, 0x07);  // the start-up colours
  EXPECT_EQ(ScratchDir::read("t.cfg"), bytes);
}

TEST(SwapFile, MissingFileIsTheRunTimeStop) {
  ScratchDir dir;
  Outcome o = run("q\r", {"absent.cfg"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(
      std::regex_match(o.out, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << o.out;
  // Opening for reading must not create the file it fails to find.
  EXPECT_FALSE(ScratchDir::exists("absent.cfg"));
}

TEST(SwapFile, SaveShowsSavedOnTheTableScreen) {
  ScratchDir dir;
  ScratchDir::write(kFile, crlf(entries(2)));
  Recording r = run_recorded("s\rq\r");
  EXPECT_EQ(r.status, 0);
  bool seen = false;
  // The notice is gone once the table is drawn again, so the recorded screens are searched instead
  // of the last one. The flag keeps the test from passing when no screen has it.
  for (const kit::Screen& s : r.screens) {
    if (text_at(s, 72, 24, 5) != "Saved") continue;
    seen = true;
    EXPECT_EQ(s.at(72, 24).attr, 0x1E);  // yellow on blue
    EXPECT_EQ(text_at(s, 3, 6, 4), " 1=C");
  }
  EXPECT_TRUE(seen);
}

// A full disk in the middle of a save: the run-time stop, and the old file stays whole.
TEST(SwapFile, FullDiskDuringASaveKeepsTheOldFile) {
  struct FaultGuard {
    ~FaultGuard() { kit::os::faults() = kit::os::Faults{}; }
  } guard;
  ScratchDir dir;
  const std::string before = crlf(entries(3));
  ScratchDir::write(kFile, before);
  // The header lines alone hold 301 characters, so the budget runs out before the first entry is
  // written.
  kit::os::faults().write_budget = 100;
  Outcome o = run("s\rq\r");
  // The quit itself is an ordinary one; the status comes from the save that failed before it.
  EXPECT_EQ(o.status, 101);
  EXPECT_EQ(o.err, "program: test.cfg: write: No space left on device\n");
  EXPECT_EQ(ScratchDir::read(kFile), before);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    files += e.exists();
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

// Sees the failed save's screen while it waits, mends the disk then when asked, and keeps
// the lines for standard error.
class FailedSaveBackend : public kit::Backend {
 public:
  explicit FailedSaveBackend(bool mend) : mend_(mend) {}
  void flush(const kit::Screen& s) override {
    std::string row = s.row_text(24);
    // Screens without the notice are ignored, so the size of shown can be compared with the number
    // of failed saves.
    if (row.find("Not saved") == std::string::npos) return;
    shown.push_back(row);
    if (mend_) kit::os::faults() = kit::os::Faults{};
  }
  void standard_error(std::string_view line) override { err += line; }
  std::vector<std::string> shown;
  std::string err;

 private:
  bool mend_;
};

TEST(SwapFile, AFailedSaveKeepsTheTable) {
  // The faults outlive a single run, and the ASSERT below can leave the test early; the destructor
  // clears them on that path too.
  struct FaultGuard {
    ~FaultGuard() { kit::os::faults() = kit::os::Faults{}; }
  } guard;
  const std::string before = crlf(entries(3));
  // The message has 45 characters, so it starts at column 80 - 45 = 35: 34 blanks before it, and
  // column 80 stays blank after it.
  const std::string row24 = std::string(34, ' ') + "Not saved: error 101, No space left on device ";
  const std::string line = "program: test.cfg: write: No space left on device\n";
  struct Case {
    const char* what;
    std::string keys;
    bool mend;  // the disk has room again after the first failure
    // The latest save decides: 101 when it failed, even if edits followed, and 0 once a later one
    // worked.
    int status;
    std::string file;
    size_t failures;
  } cases[] = {
      {"then a quit", "s\rq\r", false, 101, before, 1},
      {"then a save that works", "s\rs\rq\r", true, 0, saved_table(entries(3)), 1},
      {"then edits and a quit", "s\rd\r1\rq\r", false, 101, before, 1},
      {"then edits and a save that works", "s\rd\r1\rs\rq\r", true, 0,
       saved_table({entry(2), entry(3)}), 1},
      {"then edits and a save that fails", "s\rd\r1\rs\rq\r", false, 101, before, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ScratchDir::write(kFile, before);
    kit::os::faults().write_budget = 100;
    FailedSaveBackend backend(c.mend);
    kit::ScriptKeys keys(c.keys);
    kit::RunSetup setup;
    setup.args = {kFile};
    setup.backend = &backend;
    setup.keys = &keys;
    setup.no_delay = true;
    EXPECT_EQ(kit::run(setup, body), c.status);
    // The guard acts only when the whole test ends, so the faults are cleared here before the next
    // case sets up its files.
    kit::os::faults() = kit::os::Faults{};
    EXPECT_EQ(ScratchDir::read(kFile), c.file);
    // This must stop the test on a mismatch, since the next check reads the first element and the
    // list could be empty.
    ASSERT_EQ(backend.shown.size(), c.failures);
    EXPECT_EQ(backend.shown[0], row24);
    std::string lines;
    for (size_t i = 0; i < c.failures; ++i)
      lines += line;
    EXPECT_EQ(backend.err, lines);
    // The one file left is the swap file itself, whether the last save failed or worked: no
    // temporary file may remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

TEST(SwapFile, EverySaveRewritesTheWholeFile) {
  ScratchDir dir;
  ScratchDir::write(kFile, crlf(entries(2)));
  // Save, delete entry 1, save again.
  EXPECT_EQ(run("s\rd\r1\rs\rq\r").status, 0);
  // Entry 2 has a single star although it was saved twice: the star goes to the file and not into
  // the table, and nothing was loaded again between the saves.
  EXPECT_EQ(ScratchDir::read(kFile), saved_file({entry(2) + "*"}));
}

}  // namespace
}  // namespace kolvert
