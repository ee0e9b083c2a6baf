// Temporary files of safe replaces still in progress, so that a signal can remove them.
#pragma once

#include <cstddef>

namespace kit {

namespace os {
class Place;
struct FileIdentity;
}

// The same for a name in the folder open as dir, which stays open until the name is
// unregistered: a name that another folder comes to hold meanwhile is not the one removed.
int register_temp_file_at(int dir, const char* name);
void unregister_temp_file(int slot);
// A new file of the place's folder as Place::create_temp makes it, registered before it is
// made, so that a signal at any point leaves nothing: the descriptor with its slot, or -1
// with errno (slot -1).
int create_registered_temp(const os::Place& place, char* name_out, size_t cap, int& slot);
// Creates the place's name in its folder only if no file has that name (O_EXCL, mode
// 0600), and registers it, with the signals held off in between: a lock this run took is
// always one a signal removes, and never one it did not take. The place stays open while
// the name is registered. 0 with the slot and the new file's identity, or -1 with errno
// (EEXIST: it exists). The file gets `text` (a line that says whose it is): it is written
// beside it first and linked under its name, so that even a kill leaves no empty file there
// (where the folder takes no second names, it is written after the create; one that cannot
// be written leaves the file empty).
int create_registered(const os::Place& place, int& slot, os::FileIdentity& id,
                      const char* text = "");
// Removes every registered temporary file; async-signal-safe.
void remove_temp_files();

}  // namespace kit
