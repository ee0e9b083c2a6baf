// A file a program opens, to read or to write, held by a descriptor of its folder and its
// last name, so that a name that changes while a run works (in a folder others may write)
// cannot send a read or a write elsewhere. The path is walked a folder at a time, each
// folder opened from the one before it (from the folder the run started in, or from /),
// never through a link; a symbolic link on the way, a folder's or the last name's, is
// followed only where the kernel's rule for sticky folders would follow it, in every
// folder: the link belongs to the user running the program, or to the owner of the folder
// it stands in. (openat2's RESOLVE_NO_SYMLINKS would refuse the links the rule allows, so
// the walk is the program's own.) Part of the host's narrow seam, beside os_file.hpp;
// every call returns -1 (or an errno) on failure.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "os_file.hpp"

namespace kit::os {

// The error of a link that the rule above does not follow; map_errno makes it code 5, and
// the failure line says "a link of another account".
constexpr int kLinkOfAnotherAccount = 0x10000 + 1;
// A FIFO or a device that a save does not write: it belongs to neither the running user
// nor the folder's owner (the kernel's protected_fifos rule, in every folder). Or a file
// with a second name in a folder that others than its owner may write: anyone who may
// write the folder could have made that name for any file (where hard links are not
// protected), so it is not written through.
constexpr int kFileOfAnotherAccount = 0x10000 + 2;
// A file that must be a regular file and is some other kind (a FIFO, a device).
constexpr int kNotARegularFile = 0x10000 + 3;
// A save of the file that was read, whose name now stands for another file (or none).
constexpr int kNameChanged = 0x10000 + 4;

// What a name is, not followed.
enum class NameKind { file, link, folder, other };

class Place {
 public:
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() { close(); }

  // Finds the folder and last name the path leads to: 0, or the errno that stops it (the
  // folder is not there, kLinkOfAnotherAccount, ELOOP). A missing last name is found too:
  // a save creates it there.
  int find(const char* path);
  // The same, but a link that is the last name is that name, not followed.
  int find_name(const char* path);
  void close();
  bool found() const { return dir_ >= 0; }
  int folder() const { return dir_; }
  const char* last() const { return last_; }
  // Whether both lead to the same name in the same folder, in is_same: 0, or the error of
  // a look at a folder that failed (never taken for "another folder").
  int same(const Place& other, bool& is_same) const;

  // How a save treats what the name holds now: 0 with the way, or the errno that refuses
  // the save before anything is written: EISDIR for a directory, EACCES for a file or
  // device with no write bit at all (for root too, as the DOS read-only attribute was) or
  // one this user may not write, kFileOfAnotherAccount (see there), kNameChanged for a
  // name that no longer stands for the expected file, EPERM for any other kind.
  int plan(SaveWay& way) const;
  // 0 when a save would start: plan allows it and, where a new file is to be made beside
  // it, the folder may take new files. Else the errno it would meet. Changes nothing.
  int check() const;
  // 0 when the folder may take new files, else errno.
  int folder_writable() const;
  // The name's identity now, without following it (whatever kind of file it is); -1 with
  // ENOENT when there is none.
  int identity_now(FileIdentity& id) const;
  // What the name is, not followed, and its modification time: 0, or -1 with errno.
  int look(NameKind& kind, long long& mtime_ns) const;
  // The accounts that own the name (not followed) and its folder: 0, or -1 with errno.
  int owners(unsigned& name_uid, unsigned& folder_uid) const;
  // Reads at most cap - 1 bytes of the regular file of that name, never through a link and
  // never waiting, NUL-ended; the bytes read, or -1. id gets the file's identity.
  long long read_small(char* buf, size_t cap, FileIdentity& id) const;

  // Opens the name itself, never through a link (ELOOP then); flags as for open(2). A
  // file that is created gets mode 0666 less the umask.
  int open(int flags) const;
  // Opens the file that stands there, to look at it (for reading, else for writing where
  // this user may only write it), never waiting and never through a link.
  int open_existing() const;
  // Opens the regular file that stands there, with flags (O_RDONLY, O_RDWR); EISDIR or
  // kNotARegularFile for any other kind of file, which is never waited for.
  int open_file(int flags) const;
  // Opens a character device or a FIFO for writing as it is; a FIFO with no reader fails
  // (ENXIO) instead of waiting for one. The descriptor never waits: a write that cannot go
  // on waits in write_all, up to its limit.
  int open_direct() const;
  // From now until close, a save goes only to the file of identity id (device and inode):
  // plan, take_attributes and replace refuse any other with kNameChanged.
  void expect(const FileIdentity& id) {
    expect_ = true;
    expect_dev_ = id.device;
    expect_ino_ = id.inode;
  }
  bool expecting() const { return expect_; }
  // kNameChanged where a file is expected and id is another; else 0.
  int check_expected(const FileIdentity& id) const;
  // A new file in the folder, under a name that begins with "." and the last name; the
  // name goes to name_out. The descriptor, or -1.
  int create_temp(char* name_out, size_t cap) const;
  int remove(const char* name) const;
  // Opens another name of the same folder, never through a link, as open does.
  int open_beside(const char* name, int flags) const;

  // Gives the new file fd what the open regular file `from` has (its owner and group where
  // they differ, then its permission bits, then its ACLs and extended attributes, as
  // cp -a does), and notes that file as the one the rename replaces. from < 0: a new name,
  // which gets the bits a created file gets. -1 with errno when any of it cannot be given
  // (then a save writes the file in place instead).
  int take_attributes(int fd, int from);
  // The new file `temp` (a name in the folder, open as fd) takes the name, and the rename
  // is made durable. The name's identity now is compared with the file whose attributes
  // were taken: where it changed, the attributes are taken again from the regular file
  // that stands there now, and a name that is no longer a regular file (or nothing) is
  // refused. -1 with errno, the name as it was.
  int replace(const char* temp, int fd);
  // The errno of the folder's sync after the last replace (0: it is durable, or the folder
  // is held without read access and cannot be synced by this account).
  int folder_sync_error() const { return sync_err_; }
  // Syncs the folder, so that its names made, renamed and removed so far are durable: 0, or
  // errno. A folder held without read access cannot be synced: 0.
  int sync_folder() const;
  // The name create_temp would try next, made without creating it, so that it can be
  // registered for removal first; then create_named creates exactly that name (O_EXCL,
  // mode 0600). -1 with errno.
  int temp_name(char* name_out, size_t cap) const;
  int create_named(const char* name) const;
  // Gives the file `name` of the folder the place's last name as a second name, which fails
  // where that name exists (EEXIST).
  int link_beside(const char* name) const;
  // Moves the file `name` of the folder to the place's last name, which fails where that
  // name exists (EEXIST): for a folder that takes no second names. EINVAL where the file
  // system cannot refuse an existing name so.
  int move_beside(const char* name) const;

 private:
  int plan_once(SaveWay& way) const;
  int dir_ = -1;
  int sync_err_ = 0;
  char last_[256] = {};
  int take(const char* path, bool follow_last);
  void let_go();

  bool expect_ = false;  // see expect()
  unsigned long long expect_dev_ = 0, expect_ino_ = 0;
  bool held_ = false;  // take_attributes saw a file, held open; its device and inode:
  int held_fd_ = -1;
  unsigned long long held_dev_ = 0, held_ino_ = 0;
};

// 0 with the name's kind and modification time (of a link itself), or -1 with errno.
int look_at(const char* path, NameKind& kind, long long& mtime_ns);
// Reads at most cap - 1 bytes of a regular file, never through a link and never waiting,
// NUL-ended; the bytes read, or -1. id gets the file's identity.
long long read_small(const char* path, char* buf, size_t cap, FileIdentity& id);
// Removes the name where it still is the file of identity id; 0, or -1 with errno.
int remove_if_same(const char* path, const FileIdentity& id);
// The same for a name in the folder open as dir; device and inode tell the file.
int remove_if_same_at(int dir, const char* name, const FileIdentity& id);
// Removes what a run killed outright left beside the name `last` of the folder open as
// dir, as remove_abandoned_temps does: the ".last.XXXXXX" files no process holds an
// exclusive lock on, each only where its name is still the file that was locked.
int remove_abandoned_temps_at(int dir, const char* last);
// This boot's id (the kernel's random boot id), or "-" where there is none to read.
const char* boot_id();
// True when process pid runs under the name the kernel knows it by (its comm): `name`, or,
// where name is nullptr, this process's own.
bool runs_as(long pid, const char* name = nullptr);
// This process's id.
long process_id();

// 0 when the open file is a regular file of this account with one name, that no other
// account may write (no group or other write bit); else EPERM (or the errno of its look).
int own_file(int fd);

// 0 when a save of the target would start (as Place::check says), with links refused as Place
// refuses them.
int place_check(const char* path);

}  // namespace kit::os
