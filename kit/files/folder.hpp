// A folder's files by name, for a program that reads a series of files a writer names
// by itself (a week's log after another).
#pragma once

#include <cstdint>
#include <string_view>

#include "os_file.hpp"

namespace kit {

// Each of these returns false when it fails, with the host's error in err (0 on success):
// only ENOENT says that the file or folder is not there; any other error (EIO, EMFILE, a
// file that is no regular file) is a failure to look, for the caller to report.

// Calls each(name, ctx) with the host's name of every entry in the folder (code page 865;
// empty is the current folder), "." and ".." left out.
bool LIST_FOLDER(std::string_view folder, void (*each)(const char* name, void* ctx), void* ctx,
                 int& err);

// The identity of the named file (code page 865), after its symbolic links; it must be a
// regular file.
bool FILE_IDENTITY(std::string_view name, os::FileIdentity& id, int& err);

// A fingerprint of the named file's first bytes (code page 865 name): the 32-bit FNV-1a
// hash of its first `length` bytes (at most 512). `length` goes in as the most bytes to take and
// comes back as the bytes taken, fewer where the file is shorter.
bool FILE_FINGERPRINT(std::string_view name, int& length, uint32_t& hash, int& err);

}  // namespace kit
