#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

void keep(char* out, size_t cap, std::string_view text) {
  size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// A group's name, or its number where it has none.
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

std::string account_name(unsigned uid) {
  char buf[1024];
  passwd pw, *found = nullptr;
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

unsigned effective_user() {
  return ::geteuid();
}

bool& gate_aside_for_tests() {
  static bool aside = false;
  return aside;
}

bool gate_holds() {
  return ::geteuid() == 0 && !gate_aside_for_tests();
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
  int cur = -1, up_levels = 0, err = 0;
  for (;;) {
    if (!root_alone(st)) {
      // Named for the line only now: the folder the run is in, less a name for each level.
      char buf[PATH_MAX];
      std::string shown = ::getcwd(buf, sizeof buf) ? buf : ".";
      for (int i = 0; i < up_levels; ++i) {
        size_t slash = shown.rfind('/');
        shown = slash == std::string::npos || slash == 0 ? "/" : shown.substr(0, slash);
      }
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
    ++up_levels;
  }
  if (cur >= 0) ::close(cur);
  return err;
}

int gate_name(int dir, std::string_view shown, std::string_view last, const struct stat& st) {
  // A second name of root's file there could have been made by anyone who may write the
  // folder (where hard links are not protected): it is no name of root's own either.
  const bool second_name = S_ISREG(st.st_mode) && st.st_nlink > 1;
  if (!gate_holds() || (st.st_uid == 0 && !second_name)) return 0;
  struct stat folder;
  if (::fstat(dir, &folder) < 0) return errno;
  if (!(folder.st_mode & S_ISVTX) || (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return 0;
  keep(g_place, sizeof g_place, absolute(joined(shown, last)));
  keep(g_who, sizeof g_who, st.st_uid == 0 ? "" : account_name(st.st_uid));
  g_sticky_name = true;
  return kPlaceOfAnotherAccount;
}

const char* gate_reason(std::string_view program) {
  static std::string reason;  // made once, at the stop
  const std::string prog(program), place(g_place), who(g_who);
  const std::string run_as = "or run " + prog +
                             " as an account that may write there (User= and Group= in a "
                             "drop-in for its unit, runuser -u ACCOUNT -- " +
                             prog + " ... in cron, sudo -u ACCOUNT " + prog + " ... at a prompt)";
  if (g_sticky_name && who.empty()) {
    reason = place +
             " stands in a folder others may write and has a second name there that any of "
             "them could have made: give it one name, " +
             run_as;
  } else if (g_sticky_name) {
    reason = place + " stands in a folder others may write and is " + who +
             "'s, not root's: make it root's (chown root: " + place + "), " + run_as;
  } else {
    reason = "the folder " + place + " may be changed by " + who +
             ", not by root alone: make it root's alone (chown root: " + place + "; chmod go-w " +
             place + "), " + run_as;
  }
  return reason.c_str();
}

}  // namespace kit::os
