// The host's file calls, behind one narrow seam. Every call returns -1 and sets errno on
// failure. Tests can make writes fall short or fail, to show what a full disk does.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kit::os {

// What tells one file from another, and a changed file from itself.
struct FileIdentity {
  unsigned long long device = 0, inode = 0;
  long long size = 0, mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

int open_read(const char* path);
int open_write_empty(const char* path);
// Opens or creates the file for writing without emptying it.
int open_write_keep(const char* path);
// Cuts an open file to len bytes.
int truncate(int fd, long long len);
// Creates a new temporary file beside `target` (following a symbolic link to its target);
// the name goes to tmp_out. Returns the descriptor, or -1.
int create_temp_beside(const char* target, char* tmp_out, size_t cap);
ssize_t read(int fd, void* buf, size_t n);
// Writes all of buf, retrying on EINTR and short writes; -1 with errno on failure.
int write_all(int fd, const void* buf, size_t n);
int sync(int fd);
// Starts writing out what the file holds without waiting for it, so that a later sync
// has less left to wait for; a file that cannot (a pipe) is no failure.
void start_writeback(int fd);
int close(int fd);
// Renames tmp over the target (after the target's own symbolic link), keeping the
// target's permission bits, and makes the rename durable.
int replace(const char* tmp, const char* target);
int remove(const char* path);
bool is_directory(int fd);
// Fills id for the open file; -1 on failure.
int identity(int fd, FileIdentity& id);
// Moves the file's read position to offset; -1 when the file cannot seek.
int seek(int fd, long long offset);
// 0 when a replace may write the file (it is absent, or writable by this user), else the
// errno that writing it in place would meet; a directory gives EISDIR.
int replace_allowed(const char* target);
// True when the directory part of path exists (used to tell code 2 from code 3).
bool directory_of_exists(const char* path);
// The time the file was last modified, in nanoseconds; false when there is no such file.
bool modified_time(const char* path, long long& ns);
// True when two names lead a replace to the same file: the same file where it exists,
// else the same name in the same directory, whatever way each is written.
bool same_target(const char* a, const char* b);

// Faults for tests: after this many more bytes, writes fail with write_errno (0 means a
// short write, as a full disk gives). -1 means no fault.
struct Faults {
  long long write_budget = -1;
  int write_errno = 0;
  int read_errno = 0;     // non-zero: every read fails with this errno
  size_t read_limit = 0;  // non-zero: a read returns at most this many bytes, as a pipe may
};
Faults& faults();

}  // namespace kit::os
