#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os_gate.hpp"

namespace kit::os {

namespace {

// What the last refusal found: the folder (or, in a sticky folder, the name) and who may
// change it. Kept whole for the stop line; nothing is allocated for it.
char g_place[PATH_MAX + 256];
char g_who[160];
bool g_sticky_name = false;

// The folder the run is in, once it passed: only root may change it and those above it,
// so it stays passed.
bool g_start_passed = false;
dev_t g_start_dev = 0;
ino_t g_start_ino = 0;

void keep(char* out, size_t cap, std::string_view text) {
  size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// An account's or a group's name, or its number where it has none.
std::string account_name(uid_t uid) {
  char buf[1024];
  passwd pw, *found = nullptr;
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string group_name(gid_t gid) {
  char buf[4096];
  group gr, *found = nullptr;
  if (::getgrgid_r(gid, &gr, buf, sizeof buf, &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

// Root's, and changed by no one else: writable by neither group nor others, or sticky.
bool root_alone(const struct stat& st) {
  return st.st_uid == 0 && ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX));
}

// A name relative to the folder the run is in, made whole for the line.
std::string absolute(std::string_view shown) {
  if (!shown.empty() && shown[0] == '/') return std::string(shown);
  char buf[PATH_MAX];
  std::string s = ::getcwd(buf, sizeof buf) ? buf : ".";
  if (shown.empty()) return s;
  if (s.back() != '/') s += '/';
  return s += shown;
}

int refuse_folder(const struct stat& st, std::string_view shown) {
  std::string who;
  if (st.st_uid != 0) who = "the account " + account_name(st.st_uid);
  if (st.st_mode & S_IWGRP) {
    if (!who.empty()) who += " and ";
    who += "the group " + group_name(st.st_gid);
  }
  if (st.st_mode & S_IWOTH) {
    if (!who.empty()) who += " and ";
    who += "every account";
  }
  keep(g_place, sizeof g_place, absolute(shown));
  keep(g_who, sizeof g_who, who);
  g_sticky_name = false;
  return kPlaceOfAnotherAccount;
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string s(folder);
  if (!s.empty() && s.back() != '/') s += '/';
  return s += name;
}

}  // namespace

bool gate_holds() {
  return ::geteuid() == 0;
}

int gate_folder(int dir, std::string_view shown) {
  if (!gate_holds()) return 0;
  struct stat st;
  if (::fstat(dir, &st) < 0) return errno;
  return root_alone(st) ? 0 : refuse_folder(st, shown);
}

int gate_start(int cwd) {
  if (!gate_holds()) return 0;
  struct stat st;
  if (::fstat(cwd, &st) < 0) return errno;
  if (g_start_passed && st.st_dev == g_start_dev && st.st_ino == g_start_ino) return 0;
  char buf[PATH_MAX];
  std::string shown = ::getcwd(buf, sizeof buf) ? buf : ".";
  int cur = -1;
  int err = 0;
  for (;;) {
    if (!root_alone(st)) {
      err = refuse_folder(st, shown);
      break;
    }
    int up = ::openat(cur < 0 ? cwd : cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat above;
    if (up < 0 || ::fstat(up, &above) < 0) {
      err = errno;
      if (up >= 0) ::close(up);
      break;
    }
    if (cur >= 0) ::close(cur);
    cur = up;
    if (above.st_dev == st.st_dev && above.st_ino == st.st_ino) break;  // / itself
    st = above;
    size_t slash = shown.rfind('/');
    shown = slash == std::string::npos || slash == 0 ? "/" : shown.substr(0, slash);
  }
  if (cur >= 0) ::close(cur);
  if (err) return err;
  struct stat start;
  if (::fstat(cwd, &start) == 0) {
    g_start_passed = true;
    g_start_dev = start.st_dev;
    g_start_ino = start.st_ino;
  }
  return 0;
}

int gate_name(int dir, std::string_view shown, std::string_view last, const struct stat& st) {
  if (!gate_holds() || st.st_uid == 0) return 0;
  struct stat folder;
  if (::fstat(dir, &folder) < 0) return errno;
  if (!(folder.st_mode & S_ISVTX) || (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return 0;
  keep(g_place, sizeof g_place, absolute(joined(shown, last)));
  keep(g_who, sizeof g_who, account_name(st.st_uid));
  g_sticky_name = true;
  return kPlaceOfAnotherAccount;
}

const char* gate_reason(std::string_view program) {
  static char reason[2 * sizeof g_place + sizeof g_who + 512];
  const std::string prog(program);
  const std::string run_as = "or run " + prog +
                             " as an account that may write there (User= and Group= in a "
                             "drop-in for its unit, runuser -u ACCOUNT -- " +
                             prog + " ... in cron, sudo -u ACCOUNT " + prog + " ... at a prompt)";
  if (g_sticky_name) {
    std::snprintf(reason, sizeof reason,
                  "%s stands in a folder others may write and is %s's, not root's: make it "
                  "root's (chown root: %s), %s",
                  g_place, g_who, g_place, run_as.c_str());
  } else {
    std::snprintf(reason, sizeof reason,
                  "the folder %s may be changed by %s, not by root alone: make it root's alone "
                  "(chown root: %s; chmod go-w %s), %s",
                  g_place, g_who, g_place, g_place, run_as.c_str());
  }
  return reason;
}

}  // namespace kit::os
