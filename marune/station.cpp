// -C DIR and --station DIR: the run works in the station folder DIR, as if started there.
#include <cerrno>
#include <cstring>
#include <string>

#include "cp865.hpp"
#include "marune.hpp"
#include "os_file.hpp"

namespace marune {

using namespace kit;

// Taken first, before any other option, so that every relative name (marune.cfg and the
// names its settings give) is taken from DIR. Each one given goes on from the one before,
// as with `make -C`. A folder that cannot be entered stops the run before anything is
// read: status 3 where it does not exist, as for a missing folder of a file.
void Marune::enter_station() {
  for (;;) {
    Text arg = PARAMSTR(1);
    std::string folder;
    int words = 2;
    if (arg == "-C" || arg == "--station") {
      if (PARAMCOUNT() < 2) {
        STDERR_LINE(("marune: " + arg + " needs the station folder after it").view());
        HALT(2);
      }
      folder = PARAMSTR(2).view();
    } else if (arg.view().substr(0, 10) == "--station=") {
      folder = arg.view().substr(10);
      words = 1;
    } else {
      return;
    }
    int err = os::change_folder(cp865_to_host(folder).c_str());
    if (err) {
      std::string line = "marune: " + folder + ": cannot enter the station folder: ";
      line += host_to_cp865(std::strerror(err));
      STDERR_LINE(line);
      HALT(err == ENOENT || err == ENOTDIR ? kCodePathNotFound : map_errno(err, FileOp::open));
    }
    drop_params(words);
  }
}

}  // namespace marune
