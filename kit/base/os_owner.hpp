// Whose a file is: what a run checks before it takes a file that another account could
// have changed or put in its place. Part of the host's narrow seam, beside os_file.hpp.
#pragma once

struct stat;

namespace kit::os {

// Why a run as root should not take what the open file fd holds, as cron and sudo refuse
// a file that another account could change: nullptr where this run is not root's, or where
// fd is a regular file of root's that neither its group nor others may write; else the
// reason, for the stop line.
const char* untrusted_by_root(int fd);
// The same from what stat(2) said of the file.
const char* untrusted_by_root(const struct stat& st);

}  // namespace kit::os
