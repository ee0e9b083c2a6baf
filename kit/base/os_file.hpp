// The host's file calls, behind one narrow seam. Every call returns -1 and sets errno on
// failure. Tests can make writes fall short or fail, to show what a full disk does.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

struct stat;

namespace kit::os {

// What tells one file from another, and a changed file from itself.
struct FileIdentity {
  unsigned long long device = 0, inode = 0;
  long long size = 0, mtime_ns = 0;
  long long change_ns = 0;  // its time of change (ctime): any write, and a change of its names
  // The same file, unchanged as far as its size and time of modification tell (a change of
  // its names or mode alone is none).
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && mtime_ns == o.mtime_ns;
  }
};

// Opens a file for reading, through its folder as Place does: never through a link the
// rule there does not follow, and never waiting. Only a regular file; any other kind is
// refused with kNotARegularFile.
int open_read(const char* path);
// Creates or empties a file, through its folder as open_read does.
int open_write_empty(const char* path);
// Creates path only where no file has that name, for this user alone (O_EXCL, mode 0600);
// the descriptor, or -1 with errno (EEXIST: there is one). Not cut short by the break key.
int create_new(const char* path);
// Gives the file `from` the second name `to`, which fails where `to` exists.
int link(const char* from, const char* to);
// Removes the name.
int remove(const char* path);
// Removes the name in the folder open as dir (AT_FDCWD: the name alone); async-signal-safe.
int remove_at(int dir, const char* name);
// Cuts an open file to len bytes.
int truncate(int fd, long long len);
ssize_t read(int fd, void* buf, size_t n);
// Writes all of buf, retrying on EINTR and short writes; -1 with errno on failure. A
// file opened without waiting (a FIFO, a device) that takes nothing for
// write_wait_limit_ms() fails with kTookNothing.
int write_all(int fd, const void* buf, size_t n);
// The error of a FIFO or device that took nothing for the wait's limit; map_errno makes it
// code 5.
constexpr int kTookNothing = 0x10000 + 5;
// How long a write waits for a FIFO or a device to take anything: a minute; tests shorten it.
long long& write_wait_limit_ms();
// The same for a file the run made with the signals held: the break key does not cut it short.
int write_all_held(int fd, const void* buf, size_t n);
int sync(int fd);
// Starts writing out what the file holds without waiting for it, so that a later sync
// has less left to wait for; a file that cannot (a pipe) is no failure.
void start_writeback(int fd);
int close(int fd);
bool is_directory(int fd);
// Fills id from what stat(2) said of a file.
void fill_identity(const struct stat& st, FileIdentity& id);
// Fills id for the open file; -1 on failure.
int identity(int fd, FileIdentity& id);
// Fills id for the named file, after the symbolic links the rule of os_place.hpp follows; -1
// when there is none or it is no regular file.
int identity_of(const char* path, FileIdentity& id);
// The calls below that take a name reach it through its folders as os_place.hpp's Place
// does: never through a link its rule does not follow.
// Calls each(name, ctx) for every entry of the directory but "." and ".."; -1 when the
// directory cannot be read.
int list_directory(const char* dir, void (*each)(const char* name, void* ctx), void* ctx);
// Moves the file's read position to offset; -1 when the file cannot seek.
int seek(int fd, long long offset);
// How a save treats what a name leads to (after its symbolic links).
enum class SaveWay {
  create,    // nothing there: a new file takes the name
  rename,    // a regular file: a new file beside it takes its owner, group, mode and name
  in_place,  // a regular file whose owner, group or other names a new file could not keep
  direct,    // a character device or a FIFO: opened and written as it is, never replaced
};

// A new temporary file with no name (in $TMPDIR, else /tmp), for what a run holds until its
// end; it goes with the descriptor. Returns the descriptor, or -1.
int create_unlinked_temp();
// The wall clock in nanoseconds, for the age of a file.
long long now_ns();
// Waits ms milliseconds; a signal ends the wait early.
void sleep_ms(unsigned ms);

// Reserves room on the disk for the first len bytes of the open file (it grows to len
// where it is shorter), so that a later write of them cannot meet a full disk: 0, or -1
// with errno (ENOSPC, or EFBIG past a file-size limit). A file system that cannot
// reserve is no failure. The test faults' write budget refuses a growth beyond it.
int reserve(int fd, long long len);
// Reads or writes n bytes at offset, whatever the file's position; -1 with errno on
// failure, and a read past the end leaves the rest of buf as it was. Not reached by the
// test faults: they put back bytes where the file already had them.
int read_at(int fd, void* buf, size_t n, long long offset);
int write_at(int fd, const void* buf, size_t n, long long offset);

// True when the directory part of path exists (used to tell code 2 from code 3).
bool directory_of_exists(const char* path);
// The time the file was last modified, in nanoseconds; false when there is no such file.
bool modified_time(const char* path, long long& ns);

// What a file's times show of its use by another program: when it was last read (the
// file system notes the first read after each change, at least) and last changed, and
// when its folder last changed (a name made, removed or renamed there). After the file's
// symbolic links; -1 when there is no such regular file.
struct UseTimes {
  long long read_ns = 0, changed_ns = 0, folder_changed_ns = 0;
};
int use_times(const char* path, UseTimes& t);

// ---- The run itself: one run at a time, and the standard descriptors ----

// Takes an exclusive lock on the open file or folder, without waiting: 0, or -1 with
// errno EWOULDBLOCK when another open of it holds the lock. The lock ends when the
// descriptor is closed, and with the process.
int lock_exclusive(int fd);
// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, before anything
// else can take it. Descriptors 0 and 1 get it for reading only: a write meant for a
// closed standard output fails, so the run stops rather than losing what it was to write.
// Standard error gets it for writing: its lines are discarded.
void open_missing_standard_descriptors();
// Makes the folder the current directory: 0, or the errno of the failure.
int change_folder(const char* path);
// The current directory's absolute name, or empty where it cannot be had.
std::string current_folder();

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
