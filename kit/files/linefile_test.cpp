#include "linefile.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "os_file.hpp"
#include "os_gate.hpp"
#include "scratch_dir.hpp"
#include "stop.hpp"

namespace kit {
namespace {

using testing::ScratchDir;

// How a test reads: into a text; as a view (in the buffer or in a spare text); or as a
// view from the buffer alone, with the end test and a view read where that says no, the
// way the scans read.
enum class How { text, view, buffered };

template <int N>
std::string read_one(LineFile& f, How how, bool& end) {
  BoundedText<N> t;
  std::string_view v;
  end = false;
  switch (how) {
    case How::text:
      f.read_line(t);
      return t.str();
    case How::view:
      return std::string(f.read_view(t));
    case How::buffered:
      if (f.read_buffered(v, N)) return std::string(v);
      if (f.eof()) {
        end = true;
        return "";
      }
      return std::string(f.read_view(t));
  }
  return "";
}

// The lines of a file, each with the offset where it begins.
std::vector<std::string> read_all(const std::string& bytes, int cap_small = 0, How how = How::text,
                                  std::vector<long long>* offsets = nullptr) {
  ScratchDir::write("f", bytes);
  LineFile f;
  f.open_read(Text("f"));
  std::vector<std::string> lines;
  for (;;) {
    if (how != How::buffered && f.eof()) break;
    long long at = f.offset();
    bool end = false;
    std::string line = cap_small ? read_one<10>(f, how, end) : read_one<255>(f, how, end);
    if (end) break;
    lines.push_back(line);
    if (offsets) offsets->push_back(at);
  }
  f.close();
  return lines;
}

// Every way of reading gives the same lines at the same offsets.
void expect_same_every_way(const std::string& bytes, const std::string& what) {
  for (int cap_small : {0, 1}) {
    std::vector<long long> want_at;
    const auto want = read_all(bytes, cap_small, How::text, &want_at);
    for (How how : {How::view, How::buffered}) {
      std::vector<long long> at;
      EXPECT_EQ(read_all(bytes, cap_small, how, &at), want)
          << what << " (way " << static_cast<int>(how) << ", cap " << cap_small << ")";
      EXPECT_EQ(at, want_at) << what;
    }
  }
}

TEST(LineFile, ReadingLines) {
  ScratchDir dir;
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\nc", {"a", "b", "c"}},
      {"a\n\rb\r\n\nc\n", {"a", "", "b", "", "c"}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\x1a\n", {"a"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"", {}},
      {"a\r\nb\x1a"
       "c\r\nd\r\n",
       {"a", "b"}},
      {"\x1a"
       "abc",
       {}},
      {std::string("x\0\ty\r\n", 6), {std::string("x\0\ty", 4)}},
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_all(c.bytes), c.lines) << c.bytes;
}

TEST(LineFile, LongLinesAreCutAndTheRestPassedOver) {
  ScratchDir dir;
  std::string big(300, 'q');
  auto lines = read_all(big + "\r\nnext\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'q'));
  EXPECT_EQ(lines[1], "next");
  // Lines far longer than the buffer, and a CR LF split across a buffer edge.
  std::string huge(200000, 'z');
  lines = read_all(huge + "\r\nok\r\n" + std::string(65535, 'y') + "\r\nlast", 10);
  EXPECT_EQ(lines,
            (std::vector<std::string>{std::string(10, 'z'), "ok", std::string(10, 'y'), "last"}));
  EXPECT_EQ(read_all(std::string(20, 'a') + "\nb\r" + std::string(20, 'c') + "\nd", 1),
            (std::vector<std::string>{std::string(10, 'a'), "b", std::string(10, 'c'), "d"}));
}

struct FaultGuard {
  ~FaultGuard() { os::faults() = os::Faults{}; }
};

// Both searches for a line end, at every start and length, against the plain loop.
TEST(LineFile, TheLineEndSearchFindsTheFirstCrOrLf) {
  std::mt19937 rng(865);
  const char alphabet[] = {'a', '\r', '\n', '\x0b', '\x0c', '\x8d', '\x8a', '\x1a'};
  for (int round = 0; round < 3000; ++round) {
    char buf[96 + kLineEndSlack];
    for (char& c : buf)
      c = rng() % 6 ? 'a' : alphabet[rng() % sizeof alphabet];
    const char* p = buf + rng() % 16;
    const char* end = p + rng() % (buf + 96 - p);
    const char* want = std::find_if(p, end, [](char c) { return c == '\r' || c == '\n'; });
    ASSERT_EQ(find_line_end(p, end), want) << round;
    ASSERT_EQ(find_line_end_by_words(p, end), want) << round;
    ASSERT_EQ(find_line_end_padded(p, end), want) << round;
  }
}

// A pipe or a slow disk hands a file over in short reads: the lines stay the same whatever
// falls on the edge between two reads (a CR LF split, a Ctrl-Z first, a long line's end).
TEST(LineFile, ShortReadsGiveTheSameLines) {
  ScratchDir dir;
  FaultGuard guard;
  const std::string files[] = {
      "ab\r\ncd\r\n",
      "ab\rcd\nef\r\r\n\ngh",
      std::string(23, 'x') + "\r\n" + std::string(9, 'y') + "\n\r",
      "abc\r\x1a" + std::string("def\r\n"),
      "\r\n\x1a",
      std::string(300, 'l') + "\r\nend",
  };
  for (const std::string& bytes : files) {
    const auto whole = read_all(bytes), small = read_all(bytes, 1);
    for (size_t limit = 1; limit <= 9; ++limit) {
      os::faults().read_limit = limit;
      EXPECT_EQ(read_all(bytes), whole) << limit << ": " << bytes;
      EXPECT_EQ(read_all(bytes, 1), small) << limit << ": " << bytes;
      expect_same_every_way(bytes, std::to_string(limit) + ": " + bytes);
      os::faults() = os::Faults{};
    }
  }
}

// The same at the edge of the 64 KiB buffer, for each line end and a Ctrl-Z.
TEST(LineFile, LineEndsAtTheBufferEdge) {
  ScratchDir dir;
  using V = std::vector<std::string>;
  const std::string fill(65535, 'f');
  struct Case {
    std::string tail;
    V lines;
  } cases[] = {
      {"\r\nz", {fill, "z"}},         // CR last in the buffer, LF first in the next
      {"\nz", {fill, "z"}},           // LF last in the buffer
      {"\r\rz", {fill, "", "z"}},     // CR last, another CR first
      {"\r\x1az", {fill}},            // a Ctrl-Z first in the next buffer
      {"y\r\nz", {fill + "y", "z"}},  // the line's last character last in the buffer
      {"\x1a\r\nz", {fill}},          // a Ctrl-Z last in the buffer
      {std::string("y").append(70000, 'l').append("\r\nz"), {fill + "y", "z"}},  // longer
      {std::string("\r\n").append(65534, 'm').append("\r\nz"),
       {fill, std::string(65534, 'm'), "z"}},
  };
  for (const Case& c : cases) {
    expect_same_every_way(fill + c.tail, c.tail.substr(0, 8));
    auto lines = read_all(fill + c.tail);
    for (auto& l : lines)
      if (l.size() > 255) l = l.substr(0, 255);
    V want = c.lines;
    for (auto& l : want)
      if (l.size() > 255) l = l.substr(0, 255);
    EXPECT_EQ(lines, want) << c.tail;
  }
}

// Each line's offset, sought again later, gives that line again.
TEST(LineFile, SeekingBackToALinesOffset) {
  ScratchDir dir;
  FaultGuard guard;
  std::string bytes;
  for (int i = 0; i < 5000; ++i)
    bytes += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
  ScratchDir::write("f", bytes);
  for (size_t limit : {size_t{0}, size_t{7}}) {
    os::faults().read_limit = limit;
    LineFile f;
    f.open_read(Text("f"));
    std::vector<long long> offsets;
    Text t;
    while (!f.eof()) {
      offsets.push_back(f.offset());
      f.read_line(t);
    }
    ASSERT_EQ(offsets.size(), 5000u);
    for (int i : {4999, 0, 1234, 3, 4998}) {
      ASSERT_TRUE(f.seek(offsets[i]));
      f.read_line(t);
      EXPECT_EQ(t, Text("line " + std::to_string(i)));
    }
    EXPECT_FALSE(f.eof());
    f.close();
    os::faults() = os::Faults{};
  }
}

TEST(LineFile, ReadAtEndGivesEmptyText) {
  ScratchDir dir;
  ScratchDir::write("f", "");
  LineFile f;
  f.open_read(Text("f"));
  EXPECT_TRUE(f.eof());
  Text t = "old";
  f.read_line(t);
  EXPECT_EQ(t, "");
  f.close();
}

TEST(LineFile, WritingLinesEndsThemWithCrLf) {
  ScratchDir dir;
  LineFile f;
  f.open_write(Text("out"));
  f.write("ab");
  f.writeln(Text("c"));
  f.writeln();
  f.close();
  EXPECT_EQ(ScratchDir::read("out"), "abc\r\n\r\n");
}

int stop_code(void (*fn)()) {
  try {
    fn();
  } catch (const ProgramEnd& e) {
    EXPECT_TRUE(e.runtime_error);
    return e.status;
  }
  return 0;
}

// What a stop said: its status and the errno it names.
struct Stop {
  int status = 0, err = 0;
};
Stop stop_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ProgramEnd& e) {
    return {e.status, e.failure.err};
  }
  return {};
}

// A file that must be a regular file is never waited on: a FIFO with no writer and a
// device are refused at the open with code 5. Read as any kind, they are read as they are.
TEST(LineFile, OnlyARegularFileIsRead) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  for (const char* name : {"fifo", "/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(name);
    Stop s = stop_of([&] {
      LineFile f;
      f.open_read(Text(name));
    });
    EXPECT_EQ(s.status, 5);
    EXPECT_EQ(s.err, os::kNotARegularFile);
  }
}

// A save of the file a handle read goes to that file only: where another file took its
// name before the save's open or before its close, the save stops with 5 and that file
// keeps what it holds. Both ways of a save: a new file renamed over the name, and one
// written in place (a file of two names).
TEST(LineFile, ASaveGoesOnlyToTheFileItRead) {
  struct Case {
    const char* what;
    bool in_place;
    bool before_close;  // else before the save's open
    bool removed;       // the name is left with no file at all
  } cases[] = {
      {"renamed over, before the open", false, false, false},
      {"renamed over, before the close", false, true, false},
      {"in place, renamed over before the open", true, false, false},
      {"in place, renamed over before the close", true, true, false},
      {"removed before the open", false, false, true},
      {"in place, removed before the close", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ScratchDir::write("data", "read\r\n");
    if (c.in_place) {
      ASSERT_EQ(::link("data", "second"), 0);
    }
    auto swap = [&] {
      if (c.removed) {
        ::unlink("data");
        return;
      }
      ScratchDir::write("theirs", "theirs\r\n");
      ::rename("theirs", "data");
    };
    LineFile f;
    Text line;
    f.open_read(Text("data"));
    f.read_line(line);
    f.close();
    Stop s = stop_of([&] {
      if (!c.before_close) swap();
      f.open_replace(Text("data"));
      f.writeln(Text("saved"));
      if (c.before_close) swap();
      f.close();
    });
    f.abandon();
    EXPECT_EQ(s.status, 5);
    EXPECT_EQ(s.err, os::kNameChanged);
    if (!c.removed) {
      EXPECT_EQ(ScratchDir::read("data"), "theirs\r\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists("data"));
    }
    if (c.in_place) {
      EXPECT_EQ(ScratchDir::read("second"), "read\r\n");
    }
  }
  // The same file read and saved again: saved; and a second save goes to the file the
  // first one made.
  ScratchDir dir;
  ScratchDir::write("data", "read\r\n");
  LineFile f;
  f.open_read(Text("data"));
  f.close();
  for (int save = 0; save < 2; ++save) {
    f.open_replace(Text("data"));
    f.writeln(Text("saved"));
    f.close();
    EXPECT_EQ(ScratchDir::read("data"), "saved\r\n");
  }
  ScratchDir::write("theirs", "theirs\r\n");
  ::rename("theirs", "data");
  Stop s = stop_of([&] { f.open_replace(Text("data")); });
  f.abandon();
  EXPECT_EQ(s.err, os::kNameChanged);
  EXPECT_EQ(ScratchDir::read("data"), "theirs\r\n");
}

TEST(LineFile, OpenErrorsGiveTheirCodes) {
  ScratchDir dir;
  std::filesystem::create_directory("sub");
  ScratchDir::write("plain", "x");
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_read(Text("missing"));
            }),
            2);
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_read(Text("nodir/x"));
            }),
            3);
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_write(Text("nodir/x"));
            }),
            3);
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_read(Text("plain/x"));
            }),
            3);
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_read(Text("sub"));
            }),
            5);
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_write(Text("sub"));
            }),
            5);
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_replace(Text("sub"));
            }),
            5);
  // A name past the host's limit is never cut to a shorter one, which may exist.
  ScratchDir::write(std::string(255, 'n'), "x");
  for (bool replace : {false, true}) {
    try {
      LineFile f;
      std::string name;
      while (name.size() + 255 < static_cast<size_t>(kNameMax))
        name += "./";
      name += std::string(255, 'n');  // the first kNameMax characters name the file
      name += "x";
      FileName too_long{std::string_view(name)};
      if (replace) {
        f.open_replace(too_long);
      } else {
        f.open_read(too_long);
      }
      ADD_FAILURE() << "opened";
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.status, 3);
      EXPECT_STREQ(failure_reason(e), "File name too long");
    }
  }
  EXPECT_EQ(ScratchDir::read(std::string(255, 'n')), "x");
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.close();
            }),
            103);
  EXPECT_EQ(stop_code([] {
              LineFile f;
              Text t;
              f.read_line(t);
            }),
            104);
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.write("x");
            }),
            105);
}

TEST(LineFile, FullDiskStopsWithCode101AndWritesWhatFits) {
  ScratchDir dir;
  FaultGuard guard;
  os::faults().write_budget = 5;
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_write(Text("out"));
              f.writeln(Text("0123456789"));
              f.close();
            }),
            101);
  EXPECT_EQ(ScratchDir::read("out"), "01234");
  os::faults() = os::Faults{};
  os::faults().write_budget = 0;
  os::faults().write_errno = EIO;
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_write(Text("out"));
              f.writeln(Text("x"));
              f.close();
            }),
            160);
  os::faults() = os::Faults{};
  os::faults().read_errno = EIO;
  ScratchDir::write("in", "abc");
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_read(Text("in"));
              f.eof();
            }),
            161);
}

TEST(LineFile, SafeReplaceKeepsTheOldFileUntilClose) {
  ScratchDir dir;
  FaultGuard guard;
  ScratchDir::write("data", "old\r\n");
  chmod("data", 0640);
  // A stop before close: the old file stays and no temporary file is left.
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_replace(Text("data"));
              f.writeln(Text("new"));
              RUNTIME_ERROR(101, Where::current());
            }),
            101);
  EXPECT_EQ(ScratchDir::read("data"), "old\r\n");
  // A full disk while closing: the same.
  os::faults().write_budget = 2;
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_replace(Text("data"));
              f.writeln(Text("new"));
              f.close();
            }),
            101);
  os::faults() = os::Faults{};
  EXPECT_EQ(ScratchDir::read("data"), "old\r\n");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator("."))
    (void)e, ++files;
  EXPECT_EQ(files, 1);
  // A finished replace: new contents, old permissions, through a symbolic link.
  std::filesystem::create_symlink("data", "link");
  LineFile f;
  f.open_replace(Text("link"));
  f.writeln(Text("new"));
  f.close();
  EXPECT_EQ(ScratchDir::read("data"), "new\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink("link"));
  struct stat st;
  stat("data", &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Saves one line over name with a safe replace: the stop's code, 0 when the save went
// through.
int save_line(const char* name) {
  try {
    LineFile f;
    f.open_replace(Text(name));
    f.writeln(Text("new"));
    f.close();
  } catch (const ProgramEnd& e) {
    return e.status;
  }
  return 0;
}

// The same save as another user, with these groups, in a child process.
int save_line_as(const char* name, uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(groups.size(), groups.data()) < 0 || setgid(gid) < 0 || setuid(uid) < 0)
      _exit(126);
    _exit(save_line(name));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int files_in(const char* dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    (void)e, ++n;
  return n;
}

// Root, the file's owner and a member of its group each keep what the file is: its owner,
// group, mode and other names. Where a new file could not keep them, the file is written
// in place (the same inode); otherwise a new file takes the name.
TEST(LineFile, SafeReplaceKeepsOwnerGroupModeAndOtherNames) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  // A save as each account; root's in another user's folder is the layer under the gate.
  os::GateAsideForTests aside;
  const uid_t kUser = 65534, kOther = 54321;
  const gid_t kGroup = 65534, kSecond = 12345;
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool linked;                // the file has a second name
    bool as_root;               // else as kUser in kGroup and the groups below
    std::vector<gid_t> groups;  // the saver's groups
    uid_t folder_owner;
    mode_t folder_mode;  // the folder's group is the file's
    bool in_place;
  } cases[] = {
      {"root, another user's 0640 file", kUser, kGroup, 0640, false, true, {}, 0, 0755, false},
      {"root, another user's 0660 file", kUser, kGroup, 0660, false, true, {}, 0, 0755, false},
      {"root, set-id bits", kUser, kGroup, 06750, false, true, {}, 0, 0755, false},
      {"root, a file of two names", kUser, kGroup, 0644, true, true, {}, kUser, 0755, true},
      {"a group member, root's file", 0, kGroup, 0664, false, false, {kGroup}, 0, 0775, true},
      {"owner, second group", kUser, kSecond, 0640, false, false, {kSecond}, kUser, 0755, false},
      {"owner, not in the group", kUser, kSecond, 0646, false, false, {}, kUser, 0755, true},
      {"the owner, a file of two names", kUser, kGroup, 0644, true, false, {}, kUser, 0755, true},
      {"another user's file open to all", kOther, kGroup, 0666, false, false, {}, 0, 0777, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ::chmod(".", 0755);
    ::mkdir("folder", 0755);
    ::chown("folder", c.folder_owner, c.group);
    ::chmod("folder", c.folder_mode);
    ScratchDir::write("folder/data", "old\r\n");
    if (c.linked) ::link("folder/data", "folder/other");
    ::chown("folder/data", c.owner, c.group);
    ::chmod("folder/data", c.mode);
    struct stat before, after;
    ::stat("folder/data", &before);
    int code =
        c.as_root ? save_line("folder/data") : save_line_as("folder/data", kUser, kGroup, c.groups);
    ASSERT_EQ(code, 0);
    ::stat("folder/data", &after);
    EXPECT_EQ(ScratchDir::read("folder/data"), "new\r\n");
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_ino == before.st_ino, c.in_place);
    EXPECT_EQ(after.st_nlink, c.linked ? 2u : 1u);
    if (c.linked) {
      EXPECT_EQ(ScratchDir::read("folder/other"), "new\r\n");
    }
    EXPECT_EQ(files_in("folder"), c.linked ? 2 : 1);
  }
}

// A file with no write bit is read-only for root too; a directory and other kinds of file
// are refused; a device or a FIFO is written as it is, never replaced.
TEST(LineFile, SafeReplaceOfReadOnlyFilesDevicesAndOtherKinds) {
  ScratchDir dir;
  for (mode_t mode : {0444, 0555, 0400}) {
    ScratchDir::write("read-only", "old\r\n");
    ::chmod("read-only", mode);
    EXPECT_EQ(save_line("read-only"), 5) << std::oct << mode;
    EXPECT_EQ(ScratchDir::read("read-only"), "old\r\n");
  }
  std::filesystem::create_directory("folder");
  EXPECT_EQ(save_line("folder"), 5);
  EXPECT_EQ(files_in("."), 2);
  EXPECT_TRUE(std::filesystem::is_empty("folder"));

  // The devices are made here: a fault must not replace the system's own.
  struct stat st;
  if (::mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0 &&
      ::mknod("full", S_IFCHR | 0666, makedev(1, 7)) == 0) {
    EXPECT_EQ(save_line("null"), 0);
    ASSERT_EQ(::stat("null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(save_line("full"), 101);
    ASSERT_EQ(::stat("full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  // A FIFO is written as it is, to a reader that is there; with none the save fails at
  // once (ENXIO) instead of waiting for one.
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  EXPECT_EQ(save_line("fifo"), 6);
  int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(save_line("fifo"), 0);
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  EXPECT_STREQ(got, "new\r\n");
  ASSERT_EQ(::stat("fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // A save stopped before its close sends nothing on.
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_replace(Text("fifo"));
              f.writeln(Text("new"));
              RUNTIME_ERROR(101, Where::current());
            }),
            101);
  EXPECT_LT(::read(reader, got, sizeof got), 1);
  ::close(reader);
}

// A file written in place is written only at close: a stop before that leaves both of
// its names as they were.
TEST(LineFile, AnAbandonedSaveInPlaceLeavesTheFile) {
  ScratchDir dir;
  ScratchDir::write("data", "old\r\n");
  ::link("data", "other");
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_replace(Text("data"));
              f.writeln(Text("new"));
              RUNTIME_ERROR(101, Where::current());
            }),
            101);
  EXPECT_EQ(ScratchDir::read("other"), "old\r\n");
  EXPECT_EQ(files_in("."), 2);
}

// The same for more lines than the buffer holds: they are held until close too.
TEST(LineFile, AnAbandonedSaveInPlaceLongerThanTheBufferLeavesTheFile) {
  ScratchDir dir;
  ScratchDir::write("data", "old\r\n");
  ::link("data", "other");
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_replace(Text("data"));
              for (int i = 0; i < 10000; ++i)
                f.writeln(Text("a line of the new file"));
              RUNTIME_ERROR(101, Where::current());
            }),
            101);
  EXPECT_EQ(ScratchDir::read("other"), "old\r\n");
  EXPECT_EQ(files_in("."), 2);
  // And whole when closed.
  {
    LineFile f;
    f.open_replace(Text("data"));
    for (int i = 0; i < 10000; ++i)
      f.writeln(Text("a line of the new file"));
    f.close();
  }
  EXPECT_EQ(ScratchDir::read("other").size(), 10000u * 24);
  EXPECT_EQ(ScratchDir::read("data"), ScratchDir::read("other"));
}

// A file still being written may end inside a line: the last line read tells whether it
// may go on (no line end, or a CR that is the last byte, whose LF may follow). A Ctrl-Z
// ends a DOS text, or is a byte like any other where the reader asks for that.
TEST(LineFile, AnUnfinishedLastLineAndACtrlZAsAByte) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ctrl_z_is_byte;
    std::vector<std::string> lines;
    bool unfinished;  // after the last line
  } cases[] = {
      {"LF at the end", "a\nb\n", false, {"a", "b"}, false},
      {"CR LF at the end", "a\r\nb\r\n", false, {"a", "b"}, false},
      {"no line end", "a\nbc", false, {"a", "bc"}, true},
      {"a CR last", "a\nb\r", false, {"a", "b"}, true},
      {"a Ctrl-Z ends the text", "a\nb\x1a\nc\n", false, {"a", "b"}, true},
      {"a Ctrl-Z as a byte", "a\nb\x1a\nc\n", true, {"a", "b\x1a", "c"}, false},
      {"a Ctrl-Z in a line",
       "a\x1a"
       "b\n",
       true,
       {"a\x1a"
        "b"},
       false},
      {"a Ctrl-Z last", "a\n\x1a", true, {"a", "\x1a"}, true},
  };
  for (const Case& c : cases) {
    for (size_t before : {size_t{0}, size_t{70000}}) {
      SCOPED_TRACE(std::string(c.what) + (before ? ", in a later buffer" : ""));
      ScratchDir dir;
      // Filler lines first put the case in a later buffer.
      const std::string filler(before ? 99 : 0, 'x');
      std::string bytes;
      for (size_t n = 0; n < before; n += 100)
        bytes += filler + "\n";
      ScratchDir::write("log", bytes + c.bytes);
      LineFile f;
      f.open_read(Text("log"));
      if (c.ctrl_z_is_byte) f.read_ctrl_z_as_byte();
      std::vector<std::string> lines;
      bool unfinished = false;
      while (!f.eof()) {
        BoundedText<255> t;
        f.read_line(t);
        if (t.str() != filler || !before) lines.push_back(t.str());
        unfinished = f.line_unfinished();
      }
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(unfinished, c.unfinished);
    }
  }
}

TEST(LineFile, BufferReachesTheFileWhenTheProgramStops) {
  ScratchDir dir;
  EXPECT_EQ(stop_code([] {
              LineFile f;
              f.open_write(Text("out"));
              f.writeln(Text("kept"));
              RUNTIME_ERROR(2, Where::current());
            }),
            2);
  EXPECT_EQ(ScratchDir::read("out"), "kept\r\n");
}

}  // namespace
}  // namespace kit
