// When a file was last modified, for a program that picks the newest of several names.
#pragma once

#include <string_view>

namespace kit {

// The modification time of the named file (code page 865) in nanoseconds; false when it
// cannot be had, with the host's error in err: ENOENT alone says there is no such file.
bool FILE_TIME(std::string_view name, long long& ns, int& err);

}  // namespace kit
