// A full disk during every write path: KOLVERT's save, TESSIL's rewrite, and MARUNE's
// report, notices and week file. First through the kit's seam, which makes the file
// system take fewer bytes than given (or fail with EIO) at any byte; then on a real small
// disk (a tmpfs filled up), or with a file-size limit where no tmpfs can be mounted. A
// stopped run ends with the run-time stop and its code, what it wrote is a beginning of
// what a complete run writes, and the user's CFG, ID and week files are as they were.
// KOLVERT's failed save is no stop: it says so and keeps the table, and the quit after it
// ends with the save's code. Every failure says on standard error what failed.
#include "disk.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "child.hpp"
#include "kolvert.hpp"
#include "marune.hpp"
#include "os_file.hpp"
#include "station.hpp"
#include "tessil.hpp"
#include "testing.hpp"
#include "tree.hpp"

namespace faults {
namespace {

using kit::testing::Outcome;
using kit::testing::ScratchDir;

struct FaultsReset {
  ~FaultsReset() { kit::os::faults() = kit::os::Faults{}; }
};

// The names in a directory: a temporary file left behind shows here.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// The budgets to try for output of `total` bytes: steps all the way, both ends, and each
// edge given with its neighbours.
std::vector<long long> budgets(long long total, const std::vector<long long>& edges = {}) {
  std::set<long long> b = {0, 1, total - 1, total};
  for (long long x = 0; x < total; x += std::max<long long>(1, total / 64))
    b.insert(x);
  for (long long e : edges)
    for (long long d : {-1LL, 0LL, 1LL})
      if (e + d >= 0 && e + d <= total) b.insert(e + d);
  return {b.begin(), b.end()};
}

// ---- MARUNE: what a stopped run left ----

enum class Stop { none, stopped };

struct MaruneFiles {
  std::string week, report, notices;
};

// Checks what a run left against a complete run's files: a complete run, or a stopped
// one that published nothing and left the week as it was.
Stop judge_marune(int status, const MaruneFiles& got, const MaruneFiles& whole) {
  if (status == 0) {
    EXPECT_EQ(got.week, advanced_week_file());
    EXPECT_EQ(got.report, whole.report);
    EXPECT_EQ(got.notices, whole.notices);
    return Stop::none;
  }
  EXPECT_EQ(got.week, week_file()) << "a stopped run changed the week file";
  EXPECT_EQ(got.report, "") << "a stopped run published its report";
  EXPECT_EQ(got.notices, "") << "a stopped run published its notices";
  return Stop::stopped;
}

// ---- through the kit's seam, in this process ----

struct SeamCase {
  const char* what;
  std::string file;  // the user's file that a stopped run must leave whole
  std::string bytes;
  std::vector<std::string> args;
  std::string keys;
  void (*body)();
  bool stops;  // a failed write is the run-time stop (else the save keeps the table)
};

std::vector<SeamCase> seam_cases() {
  return {
      {"KOLVERT save", "t.cfg", swap_file(), {"t.cfg"}, "S\rQ\r", kolvert::body, false},
      {"TESSIL rewrite", "SWP.ID", id_file(), {"SWP.ID", "20"}, "", tessil::run, true},
  };
}

// What a failed write shows: the run-time stop's message, or KOLVERT's failed save, and in
// both cases the line on standard error.
void expect_failure_told(const SeamCase& c, const Outcome& o, int code, const char* reason) {
  if (c.stops) {
    EXPECT_TRUE(is_runtime_message(o.out, code)) << c.what << ": " << o.out;
  } else {
    EXPECT_EQ(o.out, "") << c.what;
  }
  EXPECT_NE(o.err.find(std::string(kit::kFallbackProgramName) + ": " + c.file + ": "),
            std::string::npos)
      << c.what << ": " << o.err;
  EXPECT_NE(o.err.find(reason), std::string::npos) << c.what << ": " << o.err;
}

// The program run in the folder with its keys, under a limit on the size of the files it
// writes.
Result run_limited(const std::string& exe, const std::vector<std::string>& args,
                   const std::string& keys, const std::string& folder, long long limit) {
  Child child;
  child.exe = exe;
  child.args = args;
  child.input = keys;
  child.cwd = folder;
  child.file_limit = limit;
  return run(child);
}

TEST(FullDiskSeam, SaveAndRewriteKeepTheOldFile) {
  FaultsReset reset;
  for (const SeamCase& c : seam_cases()) {
    ScratchDir dir;
    ScratchDir::write(c.file, c.bytes);
    ASSERT_EQ(kit::testing::run_session({c.args, c.keys}, c.body).status, 0) << c.what;
    const std::string written = ScratchDir::read(c.file);
    for (long long b : budgets(static_cast<long long>(written.size()))) {
      ScratchDir::write(c.file, c.bytes);
      kit::os::faults().write_budget = b;
      Outcome o = kit::testing::run_session({c.args, c.keys}, c.body);
      kit::os::faults() = {};
      bool room = b >= static_cast<long long>(written.size());
      EXPECT_EQ(o.status, room ? 0 : 101) << c.what << ", budget " << b;
      if (!room) expect_failure_told(c, o, 101, "No space left on device");
      EXPECT_EQ(ScratchDir::read(c.file), room ? written : c.bytes) << c.what << ", budget " << b;
      EXPECT_EQ(names_in("."), std::set<std::string>{c.file}) << c.what << ", budget " << b;
    }
  }
}

TEST(FullDiskSeam, AnIoErrorIsItsOwnCodeAndKeepsTheOldFile) {
  FaultsReset reset;
  for (const SeamCase& c : seam_cases()) {
    ScratchDir dir;
    ScratchDir::write(c.file, c.bytes);
    kit::os::faults().write_budget = 10;
    kit::os::faults().write_errno = EIO;
    Outcome o = kit::testing::run_session({c.args, c.keys}, c.body);
    kit::os::faults() = {};
    EXPECT_EQ(o.status, 160) << c.what;  // write fault
    expect_failure_told(c, o, 160, "Input/output error");
    EXPECT_EQ(ScratchDir::read(c.file), c.bytes) << c.what;
    EXPECT_EQ(names_in("."), std::set<std::string>{c.file}) << c.what;

    kit::os::faults().read_errno = EIO;
    o = kit::testing::run_session({c.args, c.keys}, c.body);
    kit::os::faults() = {};
    EXPECT_EQ(o.status, 161) << c.what;  // read fault
    EXPECT_EQ(ScratchDir::read(c.file), c.bytes) << c.what;
  }
}

// A file with a second name is rewritten in place. Its new length is reserved first and
// the old bytes it covers are kept aside: a failed write at any byte, a full disk or an
// I/O error, leaves the old bytes under both names.
TEST(FullDiskSeam, AWriteInPlaceLeavesTheOldBytes) {
  FaultsReset reset;
  std::vector<SeamCase> cases = seam_cases();
  // A save that makes the file longer: a table of one entry grows to its saved form.
  cases.push_back(cases[0]);
  cases.back().what = "KOLVERT save that grows the file";
  cases.back().bytes = "QX001 QX1BBS QY001 QY9BBS\r\n";
  for (const SeamCase& c : cases) {
    for (int err : {0, EIO}) {
      SCOPED_TRACE(std::string(c.what) + (err ? ", I/O error" : ", full disk"));
      ScratchDir dir;
      ScratchDir::write(c.file, c.bytes);
      ASSERT_EQ(::link(c.file.c_str(), "second"), 0);
      ASSERT_EQ(kit::testing::run_session({c.args, c.keys}, c.body).status, 0);
      const std::string written = ScratchDir::read(c.file);
      ASSERT_EQ(ScratchDir::read("second"), written) << "not written in place";
      ASSERT_NE(written, c.bytes);
      for (long long b : budgets(static_cast<long long>(written.size()))) {
        ScratchDir::write(c.file, c.bytes);
        kit::os::faults().write_budget = b;
        kit::os::faults().write_errno = err;
        Outcome o = kit::testing::run_session({c.args, c.keys}, c.body);
        kit::os::faults() = {};
        bool room = b >= static_cast<long long>(written.size());
        EXPECT_EQ(o.status, room ? 0 : err ? 160 : 101) << "budget " << b;
        if (!room)
          expect_failure_told(c, o, err ? 160 : 101,
                              err ? "Input/output error" : "No space left on device");
        const std::string& want = room ? written : c.bytes;
        EXPECT_EQ(ScratchDir::read(c.file), want) << "budget " << b;
        EXPECT_EQ(ScratchDir::read("second"), want) << "budget " << b;
        EXPECT_EQ(names_in("."), (std::set<std::string>{c.file, "second"})) << "budget " << b;
      }
    }
  }
}

MaruneFiles marune_files_here() {
  return {ScratchDir::read("marune.id"), ScratchDir::read("report.imp"),
          ScratchDir::read("notices.imp")};
}

TEST(FullDiskSeam, MaruneStopsAtEachWriteWithTheWeekUnchanged) {
  FaultsReset reset;
  ScratchDir dir;
  auto station = [] {
    ScratchDir::write("marune.cfg", marune_settings());
    ScratchDir::write("marune.id", week_file());
    ScratchDir::write("fbblog.7", week_log());
    std::filesystem::remove("report.imp");
    std::filesystem::remove("notices.imp");
  };
  station();
  ASSERT_EQ(kit::testing::run_session({{}, ""}, marune::run).status, 0);
  const MaruneFiles whole = marune_files_here();
  const auto names = names_in(".");
  long long r = static_cast<long long>(whole.report.size()),
            p = static_cast<long long>(whole.notices.size()),
            w = static_cast<long long>(advanced_week_file().size());
  std::set<Stop> seen;
  // The run record comes on top: its two forms, well under 2 KB.
  for (long long b : budgets(r + p + w + 2048, {r - 5, r - 5 + p, r - 5 + p + w})) {
    station();
    kit::os::faults().write_budget = b;
    Outcome o = kit::testing::run_session({{}, ""}, marune::run);
    kit::os::faults() = {};
    SCOPED_TRACE("budget " + std::to_string(b));
    if (o.status != 0) {
      EXPECT_TRUE(is_runtime_message(o.out, 101)) << o.out;
    }
    EXPECT_TRUE(o.status == 0 || o.status == 101) << o.status;
    // Stopped past its commit point: the line says the messages are out, and the next
    // run finishes the run (and then finds no log for week 8).
    const bool committed = o.status != 0 && std::filesystem::exists("marune.run");
    if (committed) {
      EXPECT_NE(o.err.find("the next run finishes this run"), std::string::npos) << o.err;
      Outcome next = kit::testing::run_session({{}, ""}, marune::run);
      EXPECT_EQ(next.status, 2) << next.err;
    }
    seen.insert(judge_marune(committed ? 0 : o.status, marune_files_here(), whole));
    auto left = names;
    if (o.status != 0 && !committed) left.erase("report.imp"), left.erase("notices.imp");
    EXPECT_EQ(names_in("."), left) << "a new file was left, or a target made";
  }
  EXPECT_EQ(seen, (std::set<Stop>{Stop::none, Stop::stopped}));
}

TEST(FullDiskSeam, MaruneIoErrorsStopBeforeTheWeekAdvances) {
  FaultsReset reset;
  ScratchDir dir;
  ScratchDir::write("marune.cfg", marune_settings());
  ScratchDir::write("marune.id", week_file());
  ScratchDir::write("fbblog.7", week_log());
  kit::os::faults().write_budget = 0;
  kit::os::faults().write_errno = EIO;
  Outcome o = kit::testing::run_session({{}, ""}, marune::run);
  kit::os::faults() = {};
  EXPECT_EQ(o.status, 160);
  EXPECT_EQ(ScratchDir::read("marune.id"), week_file());

  kit::os::faults().read_errno = EIO;
  o = kit::testing::run_session({{}, ""}, marune::run);
  kit::os::faults() = {};
  EXPECT_EQ(o.status, 161);
  EXPECT_EQ(ScratchDir::read("marune.id"), week_file());
}

// ---- under a file-size limit (ulimit -f), with SIGXFSZ at its default action ----

TEST(FileSizeLimit, AWritePastItFailsLikeAFullDisk) {
  struct Case {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    std::string keys;
    std::string file;  // what a failed run keeps whole
    std::string line;  // the start of the line on standard error
  } cases[] = {
      {"KOLVERT save", kolvert_exe(), {"t.cfg"}, "S\rQ\r", "t.cfg", "kolvert: t.cfg: write: "},
      {"TESSIL rewrite", tessil_exe(), {"SWP.ID", "600"}, "", "SWP.ID", "tessil: SWP.ID: write: "},
      // The report or the notices, whichever reaches the disk first.
      {"MARUNE", marune_exe(), {}, "", "marune.id", "marune: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    t.write("t.cfg", swap_file(40));
    t.write("SWP.ID", id_file(700));
    write_station(t);
    auto before = t.snapshot();
    Result r = run_limited(c.exe, c.args, c.keys, t.root(), 1000);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 101) << r.out << r.err;
    EXPECT_EQ(t.read(c.file), before[c.file]);
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(": write: File too large\n")) << r.err;
    auto after = t.snapshot();
    for (const auto& [name, bytes] : after)
      EXPECT_TRUE(before.count(name) || name == "report.imp" || name == "notices.imp")
          << name << " was left";
  }
}

// A file with a second name is written in place: KOLVERT's save and TESSIL's rewrite
// over the old bytes, MARUNE's notices after the messages waiting there. A write past
// the limit leaves the old bytes under both names; the next run without the limit gives
// every notice once.
TEST(FileSizeLimit, AWriteInPlacePastItLeavesTheOldBytes) {
  // Notices waiting in the target: most of the room under the limit.
  std::string waiting;
  while (waiting.size() < 20000)
    waiting += "SP QX1AB\r\nan old notice\r\n/EX\r\n";
  struct Case {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    std::string keys;
    std::string file, bytes;
    long long limit;
  } cases[] = {
      {"KOLVERT save", kolvert_exe(), {"t.cfg"}, "S\rQ\r", "t.cfg", swap_file(40), 1000},
      {"KOLVERT save that grows the file",
       kolvert_exe(),
       {"t.cfg"},
       "S\rQ\r",
       "t.cfg",
       "QX001 QX1BBS QY001 QY9BBS\r\n",
       40},
      {"TESSIL rewrite", tessil_exe(), {"SWP.ID", "600"}, "", "SWP.ID", id_file(700), 1000},
      {"MARUNE notices", marune_exe(), {}, "", "notices.imp", waiting, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    write_station(t);
    t.write(c.file, c.bytes);
    ASSERT_EQ(::link(t.path(c.file).c_str(), t.path("second").c_str()), 0);
    auto before = t.snapshot();
    Result r = run_limited(c.exe, c.args, c.keys, t.root(), c.limit);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 101) << r.out << r.err;
    EXPECT_NE(r.err.find(": write: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(t.read(c.file), c.bytes);
    EXPECT_EQ(t.read("second"), c.bytes);
    // MARUNE's staged notices hold a copy of the waiting ones (which tells a settle the file
    // it was made from), so the limit stops it before its commit point: nothing is out, and
    // the next run writes the notices once.
    const bool marune = c.file == "notices.imp";
    if (marune) {
      EXPECT_FALSE(t.exists("marune.run"));
    } else {
      EXPECT_EQ(t.snapshot(), before) << "a file was changed or left";
    }

    r = run_limited(c.exe, c.args, c.keys, t.root(), -1);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(t.read("second"), t.read(c.file));
    if (c.file == "notices.imp") {
      Tree fresh;
      write_station(fresh);
      ASSERT_EQ(run_limited(c.exe, c.args, c.keys, fresh.root(), -1).status, 0);
      EXPECT_EQ(t.read(c.file), c.bytes + fresh.read(c.file)) << "a notice lost or sent twice";
    }
  }
}

// ---- on a real disk that fills up ----

// Runs of the programs on a disk with `room` left: pages of a tmpfs, or else a limit of
// that many bytes per file. Sweeps room from nothing to enough and checks each run.
class RealDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    tmpfs_ = SmallDisk::available();
    tree_.mkdir("disk");
  }

  // Prepares a fresh disk with `room`, then fills it with files by `setup`.
  template <typename Setup>
  Child prepare(long room, Setup setup) {
    disk_.reset();
    std::error_code ec;
    std::filesystem::remove_all(tree_.path("disk"), ec);
    tree_.mkdir("disk");
    Child c;
    c.cwd = tree_.path("disk/work");
    if (tmpfs_) {
      disk_ = std::make_unique<SmallDisk>(tree_.path("disk"), 4 << 20);
      tree_.mkdir("disk/work");
      setup();
      disk_->leave_free(room);
    } else {
      tree_.mkdir("disk/work");
      setup();
      c.file_limit = room;
    }
    return c;
  }

  // The rooms to sweep: pages on a tmpfs, bytes under a file-size limit.
  std::vector<long> rooms(long largest_output) const {
    std::vector<long> r;
    if (tmpfs_) {
      for (long pages = 0; pages <= largest_output / SmallDisk::kPage * 3 + 3; ++pages)
        r.push_back(pages);
    } else {
      for (long b = 0; b < largest_output; b = b < 16 ? b + 7 : b * 2)
        r.push_back(b);
      r.push_back(largest_output);
    }
    return r;
  }

  std::string in_work(const std::string& name) const { return "disk/work/" + name; }

  Tree tree_;
  bool tmpfs_ = false;
  std::unique_ptr<SmallDisk> disk_;
};

TEST_F(RealDisk, SaveAndRewriteKeepTheOldFile) {
  struct Case {
    const char* what;
    std::string exe, file, bytes;
    std::vector<std::string> args;
    std::string keys;
    bool stops;
  } cases[] = {
      {"KOLVERT", kolvert_exe(), "t.cfg", swap_file(40), {"t.cfg"}, "S\rQ\r", false},
      {"TESSIL", tessil_exe(), "SWP.ID", id_file(700), {"SWP.ID", "600"}, "", true},
  };
  for (const Case& c : cases) {
    bool finished = false, stopped = false;
    for (long room : rooms(static_cast<long>(c.bytes.size()) * 2)) {
      Child child = prepare(room, [&] { tree_.write(in_work(c.file), c.bytes); });
      child.exe = c.exe;
      child.args = c.args;
      child.input = c.keys;
      Result r = run(child);
      SCOPED_TRACE(std::string(c.what) + ", room " + std::to_string(room));
      ASSERT_FALSE(r.timed_out);
      ASSERT_TRUE(r.status == 0 || r.status == 101) << r.status << r.out << r.err;
      EXPECT_EQ(tree_.snapshot("disk/work").size(), 1u) << "a temporary file was left";
      if (r.status == 101) {
        stopped = true;
        if (c.stops) {
          EXPECT_TRUE(is_runtime_message(r.out, 101)) << r.out;
        } else {
          EXPECT_EQ(r.out, "");
        }
        EXPECT_NE(r.err.find(": " + c.file + ": "), std::string::npos) << r.err;
        EXPECT_EQ(tree_.read(in_work(c.file)), c.bytes);
      } else {
        finished = true;
        EXPECT_NE(tree_.read(in_work(c.file)), c.bytes);
      }
    }
    EXPECT_TRUE(stopped) << c.what << ": the disk never filled";
    EXPECT_TRUE(finished) << c.what << ": no run had room enough";
  }
}

TEST_F(RealDisk, MaruneStopsWithTheWeekUnchanged) {
  MaruneFiles whole;
  {
    Child c = prepare(1 << 20, [&] { write_station(tree_, "disk/work", 60); });
    c.exe = marune_exe();
    c.file_limit = -1;
    ASSERT_EQ(run(c).status, 0);
    whole = {tree_.read(in_work("marune.id")), tree_.read(in_work("report.imp")),
             tree_.read(in_work("notices.imp"))};
  }
  std::set<Stop> seen;
  for (long room : rooms(static_cast<long>(whole.notices.size()))) {
    Child c = prepare(room, [&] { write_station(tree_, "disk/work", 60); });
    c.exe = marune_exe();
    Result r = run(c);
    SCOPED_TRACE("room " + std::to_string(room));
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(r.status == 0 || r.status == 101) << r.status << r.out << r.err;
    if (r.status == 101) {
      EXPECT_TRUE(is_runtime_message(r.out, 101)) << r.out;
    }
    seen.insert(judge_marune(r.status,
                             {tree_.read(in_work("marune.id")), tree_.read(in_work("report.imp")),
                              tree_.read(in_work("notices.imp"))},
                             whole));
    EXPECT_EQ(tree_.snapshot("disk/work").size(), r.status == 0 ? 6u : 4u)
        << "a temporary file was left";
  }
  EXPECT_TRUE(seen.count(Stop::none)) << "no run had room enough";
  EXPECT_TRUE(seen.count(Stop::stopped)) << "the disk never filled";
}

}  // namespace
}  // namespace faults
