// Temporary files of safe replaces still in progress, so that a signal can remove them.
#pragma once

namespace kit {

// Registers a temporary file name; returns its slot, or -1 when all slots are taken.
int register_temp_file(const char* path);
void unregister_temp_file(int slot);
// Creates path only if no file has that name (O_EXCL, mode 0600), and registers it, with
// the signals held off in between: a lock this run took is always one a signal removes,
// and never one it did not take. 0 with the slot, or -1 with errno (EEXIST: it exists).
int create_registered(const char* path, int& slot);
// Removes a file made by create_registered and its registration, the signals held off.
void remove_registered(const char* path, int slot);
// Removes every registered temporary file; async-signal-safe.
void remove_temp_files();

}  // namespace kit
