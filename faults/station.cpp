/*
 * Builds the stations, settings, logs and expected messages that the fault tests share, and starts
 * or holds a MARUNE run for them. The file builders return or write fixed bytes, so a test can
 * compare a station after a run with exact contents. The gate functions spell out the refusal a
 * run should print, with the account or group taken from the system's own databases. For a run
 * stopped mid-scan, the notices pipe is made first, then the run started, then its wait confirmed;
 * the caller closes the pipe and reaps the child.
 */
#include "station.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace faults {

std::string kolvert_exe() {
  return KOLVERT_EXE;
}
std::string marune_exe() {
  return MARUNE_EXE;
}
std::string tessil_exe() {
  return TESSIL_EXE;
}

std::string marune_settings(const std::string& week_dir, const std::string& log_dir,
                            const std::string& notices, const std::string& report) {
  std::string s = "# a test station\r\nQX1BBS\r\nQX1OP\r\nmail\r\nroute\r\n";
  s += week_dir + "\r\n" + log_dir + "\r\n" + notices + "\r\n" + report + "\r\n";
  for (const char* port : {"2m", "70cm", "Telnet", "HF", "E", "F", "G", "H", "I", "J"})
    s += std::string(port) + "\r\n";
  return s;
}

void linux_station(const Tree& t) {
  std::filesystem::copy(std::string(EXAMPLES_DIR) + "/linux-station", t.root(),
                        std::filesystem::copy_options::recursive);
  t.write("mail.in", "SP QX5AB\r\nwaiting\r\n/EX\r\n");
  // The logs' times in the board's order, the same in every copy: a first run's choice
  // goes by them.
  const time_t now = time(nullptr);
  // Ages in seconds: 90000 is 25 hours and 3600 is one hour, so fbblog26.22 is always the older of
  // the two.
  for (const auto& [name, age] : {std::pair{"log/fbblog26.22", 90000}, {"log/fbblog26.23", 3600}}) {
    const timespec times[2] = {{now - age, 0}, {now - age, 0}};
    if (utimensat(AT_FDCWD, t.path(name).c_str(), times, 0) < 0)
      throw std::runtime_error("cannot set the time of " + t.path(name));
  }
}

bool has_setpriv() {
  return ::access("/usr/bin/setpriv", X_OK) == 0;
}

// The script travels as one argument to sh -c, so it needs no extra quoting here. Clearing the
// groups keeps the caller's supplementary groups from giving the child access that the second
// account lacks.
Child as_other(const Tree& t, const std::string& script) {
  Child c;
  c.exe = "/usr/bin/setpriv";
  c.args = {"--reuid=" + std::to_string(unprivileged_uid()),
            "--regid=" + std::to_string(unprivileged_gid()),
            "--clear-groups",
            "--",
            "/bin/sh",
            "-c",
            script};
  c.cwd = t.root();
  c.timeout_seconds = 60;
  return c;
}

void shared_folder(const Tree& t) {
  if (::chown(t.root().c_str(), 0, static_cast<gid_t>(unprivileged_gid())) < 0)
    throw std::runtime_error("cannot give the station folder to the second account's group");
  t.chmod("", 0775);
  t.mkdir("secret", 0700);
}

std::string week_file() {
  return "7\r\n# The number here is the next week to run\r\n"
         "# it will count up every time you run MARUNE.EXE\r\n";
}

// The literal is split after \xe1 because a hex escape takes every hex digit that follows, and the
// "e" of "eta" is one.
std::string marune_header() {
  return "MARUNE for FBB v. 1.0 \xe1"
         "eta   22. September 1996  Teodric  Hadrel/Vostik";
}

std::string advanced_week_file() {
  return "8\r\n# The number here is the next week to run\r\n"
         "# it will count up every time you run MARUNE.EXE\r\n# " +
         marune_header() + "\r\n";
}

// Each fifth entry is a YD line, the others cycle through the four kinds by i % 4. Entry 4 gives
// 060214040401FYD MAPS/FILE004.GIF, entry 7 a BGET of PROGRAM007.ZIP at 17:07. The hour wraps
// after 13 entries, so times are not in ascending order.
std::string week_log(int downloads) {
  std::string log = "060201170601CB QX2ABC-3 via QX5DIG-1\r\n";
  const char* kinds[] = {"YGET", "ZGET", "XGET", "BGET"};
  for (int i = 0; i < downloads; ++i) {
    char line[96];
    if (i % 5 == 4) {
      std::snprintf(line, sizeof line, "0602%02d%02d0401FYD MAPS/FILE%03d.GIF\r\n", 10 + i % 13,
                    i % 60, i);
    } else {
      std::snprintf(line, sizeof line, "0602%02d%02d0401F%s TOOLS/PROGRAM%03d.ZIP\r\n", 10 + i % 13,
                    i % 60, kinds[i % 4], i);
    }
    log += line;
  }
  log += "060223590601XB QX2ABC-3\r\n";
  return log;
}

void write_station(const Tree& t, const std::string& dir, int downloads) {
  std::string at = dir.empty() ? "" : dir + "/";
  t.write(at + "marune.cfg", marune_settings());
  t.write(at + "marune.id", week_file());
  // The log's suffix matches the week number 7 that week_file() puts in marune.id.
  t.write(at + "fbblog.7", week_log(downloads));
  // The lock file of one run at a time, as a station's first run leaves it.
  t.write(at + "marune.lock", "", 0600);
}

std::string swap_file(int entries) {
  std::string s = "# swap exceptions\r\n";
  for (int i = 1; i <= entries; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "QX%03d  QX1BBS QY%03d  QY9BBS*\r\n", i, i);
    s += line;
  }
  return s + "***\r\n";
}

std::string id_file(int entries) {
  std::string s = "# ID file\r\n";
  for (int i = 1; i <= entries; ++i)
    s += std::to_string(30000 + i) + "_QX" + std::to_string(i) + "\r\n";
  return s;
}

namespace {

std::string run_as(const std::string& program) {
  return "or run " + program +
         " as an account that may write there (User= and Group= in a drop-in for its unit, "
         "runuser -u ACCOUNT -- " +
         program + " ... in cron, sudo -u ACCOUNT " + program + " ... at a prompt)";
}

}  // namespace

std::string second_account() {
  const passwd* pw = getpwuid(static_cast<uid_t>(unprivileged_uid()));
  return pw ? pw->pw_name : std::to_string(unprivileged_uid());
}

std::string second_group() {
  const group* gr = getgrgid(static_cast<gid_t>(unprivileged_gid()));
  return "the group " + (gr ? std::string(gr->gr_name) : std::to_string(unprivileged_gid()));
}

std::string at_gate(const std::string& folder, const std::string& who, const std::string& program) {
  return "the folder " + folder + " may be changed by " + who +
         ", not by root alone: make it root's alone (chown root: " + folder + "; chmod go-w " +
         folder + "), " + run_as(program);
}

std::string at_gate_sticky(const std::string& path, const std::string& account,
                           const std::string& program) {
  return path + " stands in a folder others may write and is " + account +
         "'s, not root's: make it root's (chown root: " + path + "), " + run_as(program);
}

std::string second_name_at_gate(const std::string& path, const std::string& program) {
  return path +
         " stands in a folder others may write and has a second name there that any of them "
         "could have made: give it one name, " +
         run_as(program);
}

// Opening the read end without blocking succeeds before any writer exists, and the open reader
// lets the run open the pipe for writing. Returns -1 on failure; otherwise the caller owns the
// descriptor.
int unread_notices(const Tree& t, const std::string& dir) {
  const std::string name = t.path(dir.empty() ? "notices.imp" : dir + "/notices.imp");
  std::remove(name.c_str());
  if (::mkfifo(name.c_str(), 0644) < 0) return -1;
  return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// The run is taken to be held once the unread bytes reach the pipe's capacity, since its next
// write must then block. Polls every 5 ms, 6000 times, so it gives up after about 30 seconds.
bool run_waits(int fd) {
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  for (int i = 0; i < 6000; ++i) {
    int held = 0;
    if (size > 0 && ::ioctl(fd, FIONREAD, &held) == 0 && held >= size) return true;
    ::usleep(5 * 1000);
  }
  return false;
}

// Blocking mode is restored so that a read waits for data instead of ending the loop early. It
// returns only when every write end is closed, and closes fd itself.
std::string drain(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return got;
}

// The exec replaces the child, so the returned pid is MARUNE's own and a signal sent to it reaches
// the program directly. The caller must wait for it.
int start_marune(const Tree& t) {
  pid_t pid = fork();
  if (pid == 0) {
    // _exit leaves without running the exit handlers or flushing the buffers copied from the test
    // process.
    if (chdir(t.root().c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    execl(marune_exe().c_str(), marune_exe().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace faults
