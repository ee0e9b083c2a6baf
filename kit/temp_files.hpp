// Temporary files of safe replaces still in progress, so that a signal can remove them.
#pragma once

namespace kit {

// Registers a temporary file name; returns its slot, or -1 when all slots are taken.
int register_temp_file(const char* path);
void unregister_temp_file(int slot);
// Removes every registered temporary file; async-signal-safe.
void remove_temp_files();

}  // namespace kit
