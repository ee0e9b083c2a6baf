// MARUNE's messages leaving the run, as child processes: targets that are not regular
// files, a signal while the run holds the board's lock, and both targets on standard
// output with a large log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "child.hpp"
#include "station.hpp"
#include "tmux.hpp"
#include "tree.hpp"

namespace faults {
namespace {

Result run_marune(const Tree& t, const std::vector<std::string>& args = {}) {
  Child c;
  c.exe = marune_exe();
  c.args = args;
  c.cwd = t.root();
  return run(c);
}

// The notices of a normal run of the test station, written to a regular file.
std::string reference_notices() {
  Tree t;
  write_station(t);
  EXPECT_EQ(run_marune(t).status, 0);
  return t.read("notices.imp");
}

bool is_kind(const std::string& path, mode_t kind) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// A device or a FIFO is written as it is, never staged, renamed or read; a directory, or
// a file with no write bit, is refused with 5 before anything is written. As root too.
TEST(MaruneTargets, NotRegularFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  const std::string expected = reference_notices();
  struct Case {
    const char* name;
    int status;
  };
  for (const Case& c : {Case{"null", 0}, Case{"full", 101}, Case{"fifo", 0}, Case{"folder", 5},
                        Case{"readonly", 5}}) {
    SCOPED_TRACE(c.name);
    Tree t;
    write_station(t);
    t.write("marune.cfg", marune_settings("", "", c.name, "report.imp"));
    const std::string target = t.path(c.name);
    mode_t kind = S_IFCHR;
    if (std::string(c.name) == "null") {
      ASSERT_EQ(mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    } else if (std::string(c.name) == "full") {
      ASSERT_EQ(mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    } else if (std::string(c.name) == "fifo") {
      ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
      kind = S_IFIFO;
    } else if (std::string(c.name) == "folder") {
      t.mkdir(c.name);
      kind = S_IFDIR;
    } else {
      t.write(c.name, "SP QX1AB\r\nold\r\n/EX\r\n", 0444);
      kind = S_IFREG;
    }
    std::string got;
    std::thread reader;
    if (kind == S_IFIFO) {
      reader = std::thread([&] {
        int fd = ::open(target.c_str(), O_RDONLY);
        char buf[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
          got.append(buf, static_cast<size_t>(n));
        if (fd >= 0) ::close(fd);
      });
      // The run opens a FIFO without waiting: the reader comes first.
      usleep(100 * 1000);
    }
    auto before = t.snapshot();
    Result r = run_marune(t);
    if (reader.joinable()) reader.join();
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_TRUE(is_kind(target, kind));
    if (c.status == 0) {
      EXPECT_EQ(t.read("marune.id"), advanced_week_file());
      EXPECT_TRUE(t.exists("report.imp"));
      if (kind == S_IFIFO) {
        EXPECT_EQ(got, expected);
      }
      auto after = t.snapshot();
      EXPECT_EQ(after.size(), before.size() + 1) << "only the report is new";
    } else {
      EXPECT_EQ(t.snapshot(), before) << "something was written";
    }
  }
}

// A run ended by a signal while it holds the board's lock removes it and publishes nothing.
TEST(MaruneHandOff, SignalWhileHoldingTheLock) {
  Tree t;
  write_station(t);
  t.write("notices.imp", "SP QX5AB\r\nwaiting\r\n/EX\r\n");
  auto before = t.snapshot();
  pid_t pid = start_marune(t);
  bool held = false;
  for (int i = 0; i < 20000 && !held; ++i) {
    held = access(t.path("report.lck").c_str(), F_OK) == 0 ||
           access(t.path("notices.lck").c_str(), F_OK) == 0;
    if (!held) usleep(100);
  }
  ASSERT_TRUE(held) << "the run took no lock";
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(t.snapshot(), before);
}

// The folder of the board's lock renamed away and another put under its name while the run
// holds the lock, then a signal: the lock goes from the folder it was made in, through that
// folder's handle, and the name in the new folder (a file that is not the run's) stays.
TEST(MaruneHandOff, ASignalRemovesTheLockWhereItWasMade) {
  Tree t;
  write_station(t);
  t.write("marune.cfg", marune_settings("", "", "mail/notices.imp", "mail/report.imp"));
  t.mkdir("mail");
  t.write("mail/notices.imp", "SP QX5AB\r\nwaiting\r\n/EX\r\n");
  pid_t pid = start_marune(t);
  std::string held;
  for (int i = 0; i < 20000 && held.empty(); ++i) {
    for (const char* lock : {"report.lck", "notices.lck"})
      if (access(t.path(std::string("mail/") + lock).c_str(), F_OK) == 0) held = lock;
    if (held.empty()) usleep(100);
  }
  ASSERT_FALSE(held.empty()) << "the run took no lock";
  // Stopped while the folders change, so that the signal is the next thing it meets.
  kill(pid, SIGSTOP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(std::rename(t.path("mail").c_str(), t.path("kept").c_str()), 0);
  t.mkdir("mail");
  t.write("mail/" + held, "not the run's\n");
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(t.read("mail/" + held), "not the run's\n");
  EXPECT_FALSE(t.exists("kept/" + held)) << "the lock stayed where it was made";
  EXPECT_EQ(t.read("kept/notices.imp"), "SP QX5AB\r\nwaiting\r\n/EX\r\n");
  EXPECT_EQ(t.read("marune.id"), week_file());
}

// Both targets on standard output, with a log of about 30 MB: the report comes whole,
// then the notices, byte for byte those a run writes into files.
TEST(MaruneTargets, BothOnStandardOutput) {
  Tree files, out;
  write_station(files);
  write_station(out);
  std::string cmd = std::string("python3 '") + GEN_LOG + "' 1200000 '" + files.path("fbblog.7") +
                    "' && cp '" + files.path("fbblog.7") + "' '" + out.path("fbblog.7") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  out.write("marune.cfg", marune_settings("", "", "", ""));
  ASSERT_EQ(run_marune(files).status, 0);
  Result r = run_marune(out);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string expected = files.read("report.imp") + files.read("notices.imp");
  EXPECT_GT(expected.size(), 1000000u);
  EXPECT_TRUE(r.out == expected) << "standard output differs: " << r.out.size() << " bytes, "
                                 << expected.size() << " expected";
  EXPECT_EQ(out.read("marune.id"), advanced_week_file());
}

// Runs MARUNE with its standard output on fd (standard error to a file); the status, or
// 128 + the signal that ended it, and standard error.
Result run_marune_with_output(const Tree& t, int fd) {
  char err_name[] = "/tmp/faults-err-XXXXXX";
  int err = mkstemp(err_name);
  unlink(err_name);
  Child c;
  c.exe = marune_exe();
  c.cwd = t.root();
  pid_t pid = fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fd, 1);
    dup2(err, 2);
    if (chdir(c.cwd.c_str()) < 0) _exit(126);
    exec_child(c);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Result r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  lseek(err, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(err, buf, sizeof buf)) > 0;)
    r.err.append(buf, static_cast<size_t>(n));
  close(err);
  return r;
}

// The report on standard output, the notices in a file: a standard output that cannot
// take the report (full, or a pipe whose reader is gone) stops the run with its line and
// status before any file takes its name. Nothing is published, the week stays, and no
// new file is left; a closed pipe is no SIGPIPE.
TEST(MaruneTargets, StandardOutputFullOrClosed) {
  struct Case {
    const char* what;
    int status;
    const char* reason;
  };
  for (const Case& c :
       {Case{"full", 101, "No space left on device"}, Case{"closed pipe", EPIPE, "Broken pipe"}}) {
    SCOPED_TRACE(c.what);
    Tree t;
    write_station(t);
    t.write("marune.cfg", marune_settings("", "", "notices.imp", ""));
    t.write("notices.imp", "SP QX5AB\r\nwaiting\r\n/EX\r\n");
    const auto before = t.snapshot();
    int fd = -1, pipe_fds[2] = {-1, -1};
    if (std::string(c.what) == "full") {
      fd = ::open("/dev/full", O_WRONLY);
    } else {
      ASSERT_EQ(pipe(pipe_fds), 0);
      close(pipe_fds[0]);
      fd = pipe_fds[1];
    }
    ASSERT_GE(fd, 0);
    Result r = run_marune_with_output(t, fd);
    close(fd);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(t.snapshot(), before) << "a file was published, the week advanced or a file left";
  }
}

// Every file under dir: its bytes, mode and modification time.
std::map<std::string, std::string> files_with_times(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    std::ostringstream v;
    v << std::oct << st.st_mode << std::dec << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec
      << " ";
    if (S_ISREG(st.st_mode)) {
      std::ifstream f(e.path(), std::ios::binary);
      v << f.rdbuf();
    }
    out[e.path().lexically_relative(dir).string()] = v.str();
  }
  return out;
}

// A dry run shows what a normal run publishes, the report and then the notices, and leaves
// every file of the station as it was, times included. It needs no write rights: run as
// another user on a station that user may only read, it shows the same, and its status
// and standard error say that a real run would stop at the week file.
TEST(MaruneDryRun, ShowsARunAndWritesNothing) {
  struct Station {
    const char* dir;
    std::vector<std::string> published;  // the targets, report first
  };
  for (const Station& st :
       {Station{"station", {"report.imp", "notices.imp"}}, Station{"linux-station", {"mail.in"}}}) {
    SCOPED_TRACE(st.dir);
    Tree real, dry;
    for (const Tree* t : {&real, &dry})
      std::filesystem::copy(std::string(EXAMPLES_DIR) + "/" + st.dir, t->root(),
                            std::filesystem::copy_options::recursive);
    ASSERT_EQ(run_marune(real).status, 0);
    std::string expected;
    for (const std::string& name : st.published)
      expected += real.read(name);
    ASSERT_FALSE(expected.empty());
    const std::string exe = dry.install(marune_exe());
    for (bool other_user : {false, true}) {
      for (const char* arg : {"--dry-run", "-n"}) {
        SCOPED_TRACE(arg);
        SCOPED_TRACE(other_user ? "as another user" : "as the station's owner");
        if (other_user && !can_drop_privileges()) GTEST_SKIP() << "needs root";
        Child c;
        c.exe = exe;
        c.args = {arg};
        c.cwd = dry.root();
        c.unprivileged = other_user;
        auto before = files_with_times(dry.root());
        Result r = run(c);
        if (r.status == 126) GTEST_SKIP() << "cannot run as an unprivileged user here";
        EXPECT_TRUE(r.out == expected)
            << r.out.size() << " bytes, " << expected.size() << " expected\n"
            << r.out.substr(0, 400);
        EXPECT_EQ(files_with_times(dry.root()), before);
        if (other_user) {
          EXPECT_EQ(r.status, 5);
          EXPECT_NE(r.err.find("marune.id: open for writing: Permission denied (a real run "
                               "would stop with status 5)"),
                    std::string::npos)
              << r.err;
        } else {
          EXPECT_EQ(r.status, 0) << r.err;
        }
      }
    }
  }
}

// The last line on standard error.
std::string last_line(std::string err) {
  while (!err.empty() && err.back() == '\n')
    err.pop_back();
  size_t at = err.rfind('\n');
  return at == std::string::npos ? err : err.substr(at + 1);
}

void set_old(const Tree& t, const std::string& name) {
  timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, t.path(name).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
}

// A dry run's status is the real run's, and so is its stop line, with " (a real run would
// stop with status N)" after it: a week file with no write bit, a target that is a folder,
// a board's lock left behind (a file, one of another account, a link or a folder), a FIFO
// with no reader, a link of another account as the week file or a target. It still shows
// the messages, and makes nothing.
TEST(MaruneDryRun, StatusOfTheRealRun) {
  const bool root = can_drop_privileges();
  auto planted = [](const Tree& t, const std::string& name) {
    std::remove(t.path(name).c_str());
    t.write("elsewhere", week_file());
    ASSERT_EQ(::symlink("elsewhere", t.path(name).c_str()), 0);
    ASSERT_EQ(::lchown(t.path(name).c_str(), static_cast<uid_t>(unprivileged_uid()),
                       static_cast<gid_t>(-1)),
              0);
  };
  struct Case {
    const char* what;
    std::function<void(const Tree&)> setup;
    int status;
    bool needs_root;
    bool at_read = false;  // the stop comes at a read, before the messages
  } cases[] = {
      {"a read-only week file", [](const Tree& t) { t.chmod("marune.id", 0444); }, 5, false},
      {"a folder as the notice file", [](const Tree& t) { t.mkdir("notices.imp"); }, 5, false},
      {"a board's lock left behind",
       [](const Tree& t) {
         t.write("notices.lck", "");
         set_old(t, "notices.lck");
       },
       5, false},
      {"a board's lock of another account left behind",
       [](const Tree& t) {
         t.write("notices.lck", "");
         ASSERT_EQ(::chown(t.path("notices.lck").c_str(), 4711, 4711), 0);
         set_old(t, "notices.lck");
       },
       5, true},
      {"a lock that is an old link",
       [](const Tree& t) {
         ASSERT_EQ(::symlink("gone", t.path("notices.lck").c_str()), 0);
         set_old(t, "notices.lck");
       },
       5, false},
      {"a lock that is an old folder",
       [](const Tree& t) {
         t.mkdir("report.lck");
         set_old(t, "report.lck");
       },
       5, false},
      {"a FIFO with no reader",
       [](const Tree& t) { ASSERT_EQ(::mkfifo(t.path("notices.imp").c_str(), 0644), 0); }, 6,
       false},
      {"the week file a link of another account", [=](const Tree& t) { planted(t, "marune.id"); },
       5, true, true},
      {"the notice file a link of another account",
       [=](const Tree& t) { planted(t, "notices.imp"); }, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;
    Tree t;
    write_station(t);
    c.setup(t);
    auto before = files_with_times(t.root());
    Result dry = run_marune(t, {"--dry-run"});
    EXPECT_EQ(dry.status, c.status) << dry.err;
    if (c.at_read) {
      // A file both runs read first: both stop there, alike, before any message.
      Result real = run_marune(t);
      EXPECT_EQ(real.status, c.status) << real.err;
      EXPECT_EQ(last_line(dry.err), last_line(real.err)) << dry.err << real.err;
      EXPECT_EQ(files_with_times(t.root()), before);
      continue;
    }
    EXPECT_EQ(dry.out.substr(0, 9), "SP QX1OP ");
    EXPECT_EQ(files_with_times(t.root()), before);
    Result real = run_marune(t);
    EXPECT_EQ(real.status, c.status) << real.err;
    EXPECT_EQ(files_with_times(t.root()), before);
    // The same words, once each.
    const std::string stop = last_line(real.err);
    EXPECT_EQ(real.err.find(stop), real.err.rfind(stop)) << real.err;
    const size_t at = ("\n" + dry.err)
                          .find("\n" + stop + " (a real run would stop with status " +
                                std::to_string(c.status) + ")\n");
    EXPECT_NE(at, std::string::npos) << dry.err << real.err;
    EXPECT_EQ(real.err.find("File exists"), std::string::npos) << real.err;
    // Whose a lock is, where it is neither the board's nor this run's.
    EXPECT_EQ(
        stop.find("(the lock is 4711's: neither the board's nor this run's)") != std::string::npos,
        std::string(c.what).find("another account left") != std::string::npos)
        << stop;
  }
}

// In the terminal the screen is drawn on, the messages come after the screen, whole, in
// the terminal's charset: the title line's sharp s shows as itself, and the last line on
// the terminal is the last notice's "/EX".
TEST(MaruneDryRun, InTheTerminalAfterTheScreen) {
  if (Tmux::program().empty()) GTEST_SKIP() << "tmux is not installed";
  Tree t;
  write_station(t, "", 2);
  Tmux tmux(t);
  tmux.start("", "'" + marune_exe() + "' --dry-run");
  EXPECT_EQ(tmux.wait_status(), 0);
  const std::string screen = tmux.screen();
  EXPECT_NE(screen.find("Greetings from QX1OP @ QX1BBS\n/EX\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("MARUNE for FBB v. 1.0 \xc3\x9f"
                        "eta"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Reading file"), std::string::npos) << "the messages broke up the screen";
  EXPECT_TRUE(tmux.terminal_restored());
}

}  // namespace
}  // namespace faults
