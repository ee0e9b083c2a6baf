#include "term_posix.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "break.hpp"
#include "cp865.hpp"
#include "last_words.hpp"
#include "temp_files.hpp"

namespace kit::term {
namespace {

termios g_saved;  // the modes found, put back at every end
termios g_raw;    // the keyboard mode, set again after a resume
volatile sig_atomic_t g_raw_fd = -1;
volatile sig_atomic_t g_screen_fd = -1;
volatile sig_atomic_t g_redraw = 0;
volatile sig_atomic_t g_title_pushed = 0;
int g_wake[2] = {-1, -1};  // written by handlers so that a wait for keys wakes up

// Attributes reset and the row ended, so that the shell's prompt starts on a fresh line.
constexpr char kLeave[] = "\x1b[0m\r\n";
constexpr char kTitleBack[] = "\x1b[23;0t";

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,
                            SIGFPE, SIGILL,  SIGABRT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_old[kCount];
bool g_installed[kCount];

void ignore_result(long) {}

void wake() {
  if (g_wake[1] >= 0) ignore_result(::write(g_wake[1], "", 1));
}

void drain_wake() {
  char buf[64];
  if (g_wake[0] >= 0)
    while (::read(g_wake[0], buf, sizeof buf) > 0) {
    }
}

// Async-signal-safe: the terminal as it was found, apart from what was drawn. A suspend
// leaves the title as it is, for the run goes on.
void restore_terminal(bool end = true) {
  int fd = g_raw_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_saved);
  int out = g_screen_fd;
  if (out >= 0 && end && g_title_pushed)
    ignore_result(::write(out, kTitleBack, sizeof kTitleBack - 1));
  if (out >= 0) ignore_result(::write(out, kLeave, sizeof kLeave - 1));
}

void unblock(int sig) {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
}

// Ends the process by sig with its default action.
[[noreturn]] void die_by(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  unblock(sig);
  raise(sig);
  _exit(128 + sig);
}

int slot_of(int sig) {
  for (int i = 0; i < kCount; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

void on_break(int) {
  int e = errno;
  request_break();
  wake();
  errno = e;
}

void on_winch(int) {
  int e = errno;
  g_redraw = 1;
  wake();
  errno = e;
}

void on_cont(int) {
  int e = errno;
  int fd = g_raw_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_raw);
  g_redraw = 1;
  wake();
  errno = e;
}

void on_tstp(int) {
  int e = errno;
  restore_terminal(false);
  struct sigaction dfl {
  }, mine{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t s, before;
  sigemptyset(&s);
  sigaddset(&s, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &s, &before);
  raise(SIGTSTP);  // stopped here until SIGCONT
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  int fd = g_raw_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_raw);
  g_redraw = 1;
  wake();
  errno = e;
}

void on_end(int sig) {
  restore_terminal();
  remove_temp_files();
  say_last_words(sig);
  die_by(sig);
}

void on_crash(int sig, siginfo_t* info, void*) {
  restore_terminal();
  remove_temp_files();
  int i = slot_of(sig);
  if (i >= 0) sigaction(sig, &g_old[i], nullptr);
  // A fault returns to the faulting instruction, which then meets the previous action
  // (the default: a core dump at the right place). A signal sent by a process is raised
  // again instead.
  if (info && info->si_code > 0 && sig != SIGABRT) return;
  unblock(sig);
  raise(sig);
  die_by(sig);
}

void make_wake_pipe() {
  if (g_wake[0] >= 0) return;
  if (::pipe(g_wake) != 0) {
    g_wake[0] = g_wake[1] = -1;
    return;
  }
  for (int fd : g_wake) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

// So that a stack overflow still reaches the crash handler.
void make_signal_stack() {
  static char stack[64 * 1024];
  stack_t old{};
  if (sigaltstack(nullptr, &old) != 0 || !(old.ss_flags & SS_DISABLE)) return;
  stack_t ss{};
  ss.ss_sp = stack;
  ss.ss_size = sizeof stack;
  sigaltstack(&ss, nullptr);
}

}  // namespace

bool is_terminal(int fd) {
  return ::isatty(fd) == 1;
}

const char* locale_codeset() {
  return nl_langinfo(CODESET);
}

}  // namespace kit::term

namespace kit::term {

bool enter_raw(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  g_saved = t;
  t.c_lflag &= ~(ECHO | ICANON | IEXTEN);
  t.c_iflag &= ~(IXON | ICRNL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  g_raw = t;
  g_raw_fd = fd;  // before the change, so that a signal in between restores
  if (tcsetattr(fd, TCSANOW, &g_raw) != 0) {
    g_raw_fd = -1;
    return false;
  }
  return true;
}

void leave_raw() {
  int fd = g_raw_fd;
  g_raw_fd = -1;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_saved);
}

void install_handlers() {
  // A write past the file-size limit (ulimit -f) is to fail with EFBIG like a full disk,
  // so that the old file stays whole and the stop says why, instead of killing the program.
  // It stays ignored to the end: the last writes come after remove_handlers.
  signal(SIGXFSZ, SIG_IGN);
  // A closed pipe or socket on standard output is a failed write (EPIPE) in the same way:
  // the run stops with its line and status, its new files removed, instead of dying.
  signal(SIGPIPE, SIG_IGN);
  make_wake_pipe();
  make_signal_stack();
  sigset_t all;
  sigemptyset(&all);
  for (int sig : kSignals)
    sigaddset(&all, sig);
  for (int i = 0; i < kCount; ++i) {
    int sig = kSignals[i];
    if (sigaction(sig, nullptr, &g_old[i]) != 0) continue;
    if (!(g_old[i].sa_flags & SA_SIGINFO) && g_old[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a wait for keys must see the signal
    switch (sig) {
      case SIGINT:
        sa.sa_handler = on_break;
        break;
      case SIGWINCH:
        sa.sa_handler = on_winch;
        break;
      case SIGCONT:
        sa.sa_handler = on_cont;
        break;
      case SIGTSTP:
        sa.sa_handler = on_tstp;
        sa.sa_mask = all;
        break;
      case SIGTERM:
      case SIGHUP:
      case SIGQUIT:
        sa.sa_handler = on_end;
        sa.sa_mask = all;
        break;
      default:
        sa.sa_sigaction = on_crash;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sa.sa_mask = all;
        break;
    }
    g_installed[i] = sigaction(sig, &sa, nullptr) == 0;
  }
}

void remove_handlers() {
  for (int i = 0; i < kCount; ++i) {
    if (g_installed[i]) sigaction(kSignals[i], &g_old[i], nullptr);
    g_installed[i] = false;
  }
}

void set_screen_fd(int fd) {
  g_screen_fd = fd;
}

void set_title_pushed(bool pushed) {
  g_title_pushed = pushed;
}

bool take_redraw() {
  if (!g_redraw) return false;
  g_redraw = 0;
  return true;
}

TermSize window_size(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return TermSize{};
  return TermSize{ws.ws_col, ws.ws_row};
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf{fd, POLLOUT, 0};
      poll(&pf, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

Wait wait_input(int fd, int timeout_ms) {
  pollfd p[2] = {{fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
  int n = poll(p, g_wake[0] >= 0 ? 2 : 1, timeout_ms);
  if (n < 0) return errno == EINTR ? Wait::woken : Wait::failed;
  if (n == 0) return Wait::timeout;
  if (g_wake[0] >= 0 && (p[1].revents & POLLIN)) {
    drain_wake();
    return Wait::woken;
  }
  if (p[0].revents & POLLNVAL) return Wait::failed;
  return Wait::input;  // bytes, a hangup or an error: the read tells which
}

long read_input(int fd, unsigned char* buf, size_t n) {
  ssize_t r = ::read(fd, buf, n);
  if (r >= 0) return static_cast<long>(r);
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return -1;
  return 0;
}

void flush_input(int fd) {
  tcflush(fd, TCIFLUSH);
  drain_wake();
}

}  // namespace kit::term
