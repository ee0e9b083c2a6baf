// The lock file of one run at a time, beside a file of the run (see run_lock.hpp). Part of
// the host's narrow seam, beside os_place.hpp.
#pragma once

struct stat;

namespace kit::os {

// The error of a lock file that does not belong with the file it guards: a link, a folder,
// a FIFO or another kind of file, or a file of an account other than that file's owner,
// this user or root. map_errno makes it code 5; the failure line says "a lock of another
// account".
constexpr int kLockOfAnotherAccount = 0x10000 + 9;

// The line's reason for the last kLockOfAnotherAccount: whose the file is, where it is a
// regular file refused by its owner.
const char* lock_refusal_reason();

// True for a lock file that belongs with `beside`, the file it guards: a regular file of
// beside's owner, of this user or of root.
bool lock_belongs(const struct stat& lock, const struct stat& beside);

// Opens the lock file `lock_name` in the folder of `file`, for reading and writing, never
// through a link and never waiting. Only a run that may write `file` needs it: where it is
// missing, such a run with `make` set makes it when this user may give it file's owner (as
// root or that owner), with file's owner and group, read and write for the owner and, where
// file is group-writable, for the group, nothing for others. So a reader of the station
// cannot hold it. The descriptor, or -1 with errno: kLockOfAnotherAccount; the error that
// kept this run from opening a lock it needs; ENOENT where there is none to take (no file,
// a run that cannot write it, or none could be made).
int open_run_lock(const char* file, const char* lock_name, bool make);

}  // namespace kit::os
