// The hand-off to a running board: the board's own lock, a waiting file that ends in
// Ctrl-Z, and a fake board that imports while MARUNE runs against it again and again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "board_watch.hpp"
#include "break.hpp"
#include "import_lock.hpp"
#include "os_place.hpp"
#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

const Lines kLog = {"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET FILENAME.ZIP"};
const std::string kNotice = notice("LA2XYZ", "FILENAME.ZIP", "12-02", "09:35", "VHF");

std::string week(int n) {
  return crlf({std::to_string(n), "# The number here is the next week to run",
               "# it will count up every time you run MARUNE.EXE", "# " + kHeader});
}

TEST(ImportLockName, TheBoardsRule) {
  EXPECT_EQ(board::import_lock_name("/var/ax25/fbb/mail/mail.in"), "/var/ax25/fbb/mail/mail.lck");
  EXPECT_EQ(board::import_lock_name("mail.in"), "mail.lck");
  EXPECT_EQ(board::import_lock_name("imp/a.b.c"), "imp/a.b.lck");
  EXPECT_EQ(board::import_lock_name("imp.d/noext"), "imp.d/noext.lck");
}

// A Ctrl-Z ends a waiting file: what follows it is dropped, and an unfinished message
// before it is ended as at the end of a file.
TEST(MaruneHandOff, CtrlZEndsTheWaitingFile) {
  struct Case {
    std::string waiting, kept;
    bool ended;
  };
  const Case cases[] = {
      {"SP QX1AB\r\nold\r\n/EX\r\n\x1a", "SP QX1AB\r\nold\r\n/EX\r\n", false},
      {"SP QX1AB\r\nold\r\n/EX\r\n\x1a\x1a junk\r\nSP ALL\r\n", "SP QX1AB\r\nold\r\n/EX\r\n",
       false},
      {"SP QX1AB\r\nold\r\n\x1a/EX\r\n", "SP QX1AB\r\nold\r\n/EX\r\n", true},
      {"SP QX1AB\r\nold\x1a\r\n/EX\r\n", "SP QX1AB\r\nold\r\n/EX\r\n", true},
      {"\x1aSP QX1AB\r\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waiting);
    ScratchDir dir;
    station(kLog);
    ScratchDir::write("notices.txt", c.waiting);
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read("notices.txt"), c.kept + kNotice);
    EXPECT_EQ(o.err.find("had no /EX") != std::string::npos, c.ended) << o.err;
  }
}

// A waiting file with a second name is written in place: both names show the waiting
// messages (up to the Ctrl-Z), then ours, and the file keeps its two names.
TEST(MaruneHandOff, SecondNameWrittenInPlace) {
  ScratchDir dir;
  station(kLog);
  ScratchDir::write("notices.txt", "SP QX1AB\r\nold\r\n\x1a junk after the end");
  ASSERT_EQ(link("notices.txt", "backup.txt"), 0);
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string expected = "SP QX1AB\r\nold\r\n/EX\r\n" + kNotice;
  EXPECT_EQ(read("notices.txt"), expected);
  EXPECT_EQ(read("backup.txt"), expected);
  struct stat st;
  ASSERT_EQ(::stat("notices.txt", &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_FALSE(ScratchDir::exists("notices.lck"));
}

void age(const std::string& name, int seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// A lock older than a minute was left behind: nothing is published, the week stays, and
// standard error names the lock. A fresh one is waited for.
TEST(MaruneHandOff, BoardsLock) {
  {
    ScratchDir dir;
    station(kLog);
    ScratchDir::write("notices.lck", "");
    age("notices.lck", 61);
    Outcome o = run_marune();
    EXPECT_EQ(o.status, 5);
    // One stop line, that says why.
    EXPECT_EQ(o.err.substr(o.err.find("\nprogram: ") + 1),
              "program: notices.lck: open for writing: the board's lock is more than a minute "
              "old; nothing was published. Remove it if the board is not importing.\n")
        << o.err;
    EXPECT_FALSE(ScratchDir::exists("notices.txt"));
    EXPECT_FALSE(ScratchDir::exists("report.txt"));
    EXPECT_TRUE(ScratchDir::exists("notices.lck"));
    EXPECT_EQ(read("marune.id"), "7\r\n");
  }
  {
    ScratchDir dir;
    station(kLog);
    ScratchDir::write("report.lck", "");
    age("report.lck", 50);
    std::thread board([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::remove("report.lck");
    });
    auto start = std::chrono::steady_clock::now();
    Outcome o = run_marune();
    board.join();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(read("report.txt"),
              report({"On       VHF  Call = LA2XYZ  File : FILENAME.ZIP Date = 12-02 Tid = "
                      "09:35 YGET"},
                     {0, 1, 0, 0, 0, 1}));
    EXPECT_FALSE(ScratchDir::exists("report.lck"));
    EXPECT_FALSE(ScratchDir::exists("notices.lck"));
    EXPECT_EQ(read("marune.id"), week(8));
  }
}

// The stop line of a hand-off that met the board's lock, alone after the screen.
std::string stop_line(const Outcome& o) {
  size_t at = o.err.find("\nprogram: ");
  return at == std::string::npos ? o.err : o.err.substr(at + 1);
}

void age_link(const std::string& name, int seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A lock of any kind more than a minute old, taken by its own time (a link's, not what it
// leads to): one stop line, nothing published, the lock left as it was.
TEST(MaruneHandOff, OldLocksOfEveryKind) {
  struct Case {
    const char* what;
    void (*make)();
  } cases[] = {
      {"the board's empty file", [] { ScratchDir::write("notices.lck", ""); }},
      {"a link to nothing", [] { ASSERT_EQ(symlink("gone", "notices.lck"), 0); }},
      {"a link to a fresh file",
       [] {
         ScratchDir::write("fresh", "");
         ASSERT_EQ(symlink("fresh", "notices.lck"), 0);
       }},
      {"a folder", [] { ASSERT_EQ(mkdir("notices.lck", 0755), 0); }},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("notices.lck", 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    station(kLog);
    c.make();
    age_link("notices.lck", 61);
    auto start = std::chrono::steady_clock::now();
    Outcome o = run_marune();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(stop_line(o),
              std::string("program: notices.lck: open for writing: ") + board::kLockOld + "\n");
    EXPECT_FALSE(ScratchDir::exists("notices.txt"));
    EXPECT_FALSE(ScratchDir::exists("report.txt"));
    struct stat st;
    EXPECT_EQ(lstat("notices.lck", &st), 0);
    EXPECT_EQ(read("marune.id"), "7\r\n");
  }
}

// A lock dated in the future never looks old: the wait for it still ends after a minute,
// and the run stops with 5, publishing nothing.
TEST(MaruneHandOff, TheWaitEndsWithinAMinute) {
  ScratchDir dir;
  station(kLog);
  ScratchDir::write("report.lck", "");
  age("report.lck", -3600);
  // The minute, shortened: what counts is that the wait ends, and how.
  const long long minute = board::lock_wait_limit_ns();
  board::lock_wait_limit_ns() = 300LL * 1000000;
  Outcome o = run_marune();
  board::lock_wait_limit_ns() = minute;
  EXPECT_EQ(o.status, 5);
  EXPECT_EQ(stop_line(o),
            std::string("program: report.lck: open for writing: ") + board::kLockKept + "\n");
  EXPECT_FALSE(ScratchDir::exists("report.txt"));
  EXPECT_FALSE(ScratchDir::exists("notices.txt"));
  EXPECT_EQ(read("marune.id"), "7\r\n");
}

// MARUNE's own lock says whose it is. A lock of a MARUNE that no longer runs (the process
// is gone, is another program, or ran in another boot) is removed at once and the run goes
// on; a running one's, and anything not in that form, is waited for.
TEST(MaruneHandOff, ALockOfADeadRunIsCleared) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  pid_t alive = fork();  // this same program, as long as the test wants it
  if (alive == 0) {
    pause();
    _exit(0);
  }
  const std::string boot = kit::os::boot_id();
  struct Case {
    const char* what;
    std::string text;
    bool cleared;
  } cases[] = {
      {"a run that is gone", "marune " + std::to_string(gone) + " " + boot + "\n", true},
      {"another program", "marune 1 " + boot + "\n", true},
      {"another boot", "marune " + std::to_string(alive) + " 0-other-boot\n", true},
      {"a run that runs", "marune " + std::to_string(alive) + " " + boot + "\n", false},
      {"not our form", "marune " + std::to_string(gone) + "\n", false},
      {"the board's", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    station(kLog);
    ScratchDir::write("notices.lck", c.text);
    std::atomic<bool> removed{false};
    std::thread holder([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      removed = std::remove("notices.lck") == 0 || removed;
    });
    auto start = std::chrono::steady_clock::now();
    Outcome o = run_marune();
    auto waited = std::chrono::steady_clock::now() - start;
    holder.join();
    EXPECT_EQ(o.status, 0) << o.err;
    if (c.cleared) {
      EXPECT_LT(waited, std::chrono::milliseconds(400)) << "it waited for a lock of nobody";
    } else {
      EXPECT_GE(waited, std::chrono::milliseconds(400)) << "a live lock was not waited for";
    }
    EXPECT_EQ(read("notices.txt"), kNotice);
    EXPECT_FALSE(ScratchDir::exists("notices.lck"));
  }
  kill(alive, SIGKILL);
  waitpid(alive, nullptr, 0);
}

// While MARUNE holds the board's lock, the lock says whose it is.
TEST(MaruneHandOff, TheLockNamesItsRun) {
  ScratchDir dir;
  station(kLog);
  std::string seen;
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done && seen.empty()) {
      if (ScratchDir::exists("notices.lck")) seen = ScratchDir::read("notices.lck");
    }
  });
  ScratchDir::write("notices.txt", "SP QX1AB\r\nold\r\n/EX\r\n");  // the pause after the lock
  Outcome o = run_marune();
  done = true;
  watcher.join();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(seen, "marune " + std::to_string(getpid()) + " " + kit::os::boot_id() + "\n");
}

// The break key while the run holds the board's lock: the lock goes, nothing is published.
TEST(MaruneHandOff, BreakWhileHoldingTheLock) {
  ScratchDir dir;
  station(kLog);
  ScratchDir::write("notices.txt", "SP QX1AB\r\nold\r\n/EX\r\n");
  std::atomic<bool> seen{false};
  std::thread watcher([&] {
    for (int i = 0; i < 2000 && !seen; ++i) {
      if (access("notices.lck", F_OK) == 0) {
        seen = true;
        kit::request_break();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Outcome o = run_marune();
  watcher.join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(o.status, 255);
  EXPECT_FALSE(ScratchDir::exists("notices.lck"));
  EXPECT_FALSE(ScratchDir::exists("report.lck"));
  EXPECT_EQ(read("notices.txt"), "SP QX1AB\r\nold\r\n/EX\r\n");
  EXPECT_FALSE(ScratchDir::exists("report.txt"));
  EXPECT_EQ(read("marune.id"), "7\r\n");
}

// The board's import, step by step as the board takes it, with its ticks slowed to 20 ms:
// stat the lock, create it, open the file by name, seek to where it stopped, read one
// message, close, remove the lock; at the end remove the lock, and the file after a gap.
// The gap between the last release and the remove is stall_ms (a slow disk makes it long).
class FakeBoard {
 public:
  explicit FakeBoard(std::string file, int stall_ms = 20)
      : file_(std::move(file)), lock_(board::import_lock_name(file_)), stall_ms_(stall_ms) {
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeBoard() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the file is gone (all imported).
  bool drained() {
    for (int i = 0; i < 1000; ++i) {
      if (access(file_.c_str(), F_OK) != 0 && idle_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::map<std::string, int> imported;  // each message by what tells it apart, and how often
  std::atomic<int> ends{0};             // times it read to the end of the file

 private:
  void loop() {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      struct stat st;
      if (::stat(lock_.c_str(), &st) == 0) continue;
      int lock = ::open(lock_.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600);
      if (lock < 0) continue;
      ::close(lock);
      int fd = ::open(file_.c_str(), O_RDONLY);
      if (fd < 0) {
        idle_ = true;
        ::unlink(lock_.c_str());
        continue;
      }
      idle_ = false;
      ::lseek(fd, pos_, SEEK_SET);
      std::string msg;
      char c;
      while (::read(fd, &c, 1) == 1) {
        msg += c;
        if (msg.size() >= 5 && msg.compare(msg.size() - 5, 5, "/EX\r\n") == 0 &&
            (msg.size() == 5 || msg[msg.size() - 6] == '\n'))
          break;
      }
      ::close(fd);
      pos_ += static_cast<off_t>(msg.size());
      if (!msg.empty()) {
        // A report by its week, a notice by its file.
        Lines l = split_crlf(msg);
        ++imported[l.size() > 7 && l[1] == "Download of files" ? l[7] : l.size() > 1 ? l[1] : msg];
        ::unlink(lock_.c_str());
        continue;
      }
      ::unlink(lock_.c_str());
      ++ends;
      std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms_));
      ::unlink(file_.c_str());
      pos_ = 0;
    }
  }

  std::string file_, lock_;
  int stall_ms_;
  off_t pos_ = 0;
  std::atomic<bool> stop_{false}, idle_{true};
  std::thread thread_;
};

// A station whose report and notices both go to mail.in, for runs against a fake board.
void board_station() {
  Lines cfg = settings();
  cfg[6] = cfg[7] = "mail.in";
  kit::testing::ScratchDir::write("marune.cfg", crlf(cfg));
}

// Run `run`'s week: one download, of RUN<run>.ZIP.
void week_of_run(int run) {
  ScratchDir::write("marune.id", std::to_string(run) + "\r\n");
  ScratchDir::write(
      "fbblog." + std::to_string(run),
      crlf({"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET RUN" + std::to_string(run) + ".ZIP"}));
}

// What the board imports of runs 1 to `runs`, each exactly once.
std::map<std::string, int> messages_of_runs(int runs) {
  std::map<std::string, int> expected;
  for (int run = 1; run <= runs; ++run) {
    ++expected["Yapp list for week " + std::to_string(run)];
    ++expected["The name of the file(s) is RUN" + std::to_string(run) + ".ZIP and you "];
  }
  return expected;
}

// 60 runs back to back against a board that imports all the while: every message of
// every run arrives exactly once.
TEST(MaruneHandOff, FakeBoardImportsEveryMessageOnce) {
  ScratchDir dir;
  board_station();
  FakeBoard board("mail.in");
  const int kRuns = 60;
  for (int run = 1; run <= kRuns; ++run) {
    // Runs right after the board has read to the end (before it removes the file), while
    // it imports, and back to back.
    if (run % 3 == 0) {
      const int seen = board.ends;
      for (int i = 0; i < 500 && board.ends == seen; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else if (run % 3 == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    week_of_run(run);
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.err;
  }
  ASSERT_TRUE(board.drained());
  board.stop();
  EXPECT_EQ(board.imported, messages_of_runs(kRuns));
}

// A board whose remove stalls after its last release: each run lands in the stall (the
// board has read the file to its end and released its lock) and waits for the remove, so
// nothing it publishes is removed unread. A stall longer than that wait removes the file
// the run published: the run, still holding the lock, gives its own messages again.
TEST(MaruneHandOff, BoardStalledBeforeItsRemove) {
  for (int stall_ms : {300, 2000, 6000}) {
    SCOPED_TRACE(stall_ms);
    ScratchDir dir;
    board_station();
    FakeBoard board("mail.in", stall_ms);
    const int kRuns = stall_ms > 4000 ? 2 : 3;
    for (int run = 1; run <= kRuns; ++run) {
      week_of_run(run);
      if (run > 1) {
        // Right after the board's last release of the file the last run published.
        const int seen = board.ends;
        for (int i = 0; i < 5000 && board.ends == seen; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(board.ends, seen);
        ASSERT_EQ(access("mail.in", F_OK), 0) << "the stall is over already";
      }
      Outcome o = run_marune();
      ASSERT_EQ(o.status, 0) << o.err;
    }
    ASSERT_TRUE(board.drained());
    board.stop();
    EXPECT_EQ(board.imported, messages_of_runs(kRuns));
  }
}

// A target someone has read, in a folder where another program makes a file every tenth
// of a second (an editor's saves, another program's spool): only the board's own names
// count, so the run goes on within the board's quiet time. The board's lock coming and
// going is waited for, to the wait's limit (shortened here), and stops the run with one
// line, publishing nothing.
TEST(MaruneHandOff, TheBoardIsToldByItsOwnNames) {
  struct Case {
    const char* what;
    const char* made;  // the name made and removed again and again
    long long limit_s;
    int status;
  } cases[] = {
      {"another program's file", "other.txt", 8, 0},
      {"the board's lock", "notices.lck", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    station(kLog);
    ScratchDir::write("notices.txt", "SP QX5AB\r\nwaiting\r\n/EX\r\n");
    age("notices.txt", 20);
    timespec read_now[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, "notices.txt", read_now, 0), 0);
    std::atomic<bool> done{false};
    std::thread other([&] {
      while (!done) {
        ScratchDir::write(c.made, "");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::remove(c.made);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    const long long limit = board::board_wait_limit_ns();
    board::board_wait_limit_ns() = c.limit_s * 1000000000LL;
    Outcome o = run_marune();
    board::board_wait_limit_ns() = limit;
    done = true;
    other.join();
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status == 0) {
      EXPECT_EQ(read("notices.txt"), "SP QX5AB\r\nwaiting\r\n/EX\r\n" + kNotice);
      EXPECT_EQ(read("marune.id").substr(0, 3), "8\r\n");
    } else {
      EXPECT_EQ(stop_line(o), std::string("program: notices.txt: open for writing: ") +
                                  board::kBoardStillImporting + "\n");
      EXPECT_EQ(read("notices.txt"), "SP QX5AB\r\nwaiting\r\n/EX\r\n");
      EXPECT_EQ(read("marune.id"), "7\r\n");
    }
  }
}

}  // namespace
}  // namespace marune::test
