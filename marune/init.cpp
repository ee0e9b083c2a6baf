// marune --init [DIR] [-f FILE]: the station's settings DIR/marune.cfg (by default
// /etc/marune/marune.cfg) from the board's own settings, so that no sysop types what the
// board knows. `--init DIR --from OLD` carries the values of an older station's settings
// over instead (the package's upgrade from 1.0.0), where OLD is still of the form that
// release shipped; --out FILE writes the settings for DIR to FILE instead. A settings file
// the sysop changed is never overwritten.
#include <array>
#include <string>
#include <string_view>

#include "board_settings.hpp"
#include "cp865.hpp"
#include "marune.hpp"
#include "options.hpp"
#include "system_log.hpp"

namespace marune {

using namespace kit;

namespace {

constexpr int kValues = 18;
using Values = std::array<std::string, kValues>;
constexpr std::string_view kPackageFolder = "/etc/marune";

[[noreturn]] void refuse(const std::string& line, int status) {
  STDERR_LINE("marune: " + line);
  HALT(status);
}

// A file's lines, their line ends dropped; "" and false where there is none.
bool read_lines(const std::string& name, std::string& text) {
  if (!file_there(host_to_cp865(name))) return false;
  LineFile f;
  f.open_read(FileName(std::string_view(name)));
  text.clear();
  BoundedText<255> line;
  while (!f.eof()) {
    f.read_line(line);
    text += line.view();
    text += '\n';
  }
  f.close();
  return true;
}

std::string_view next_line(std::string_view& text) {
  const size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

}  // namespace

// The 18 values as a run reads them: comment lines skipped, unless one is the last line.
std::array<std::string, 18> settings_values(std::string_view text) {
  Values v;
  for (std::string& value : v) {
    if (text.empty()) break;
    std::string_view line = next_line(text);
    while (!text.empty() && !line.empty() && line.front() == '#')
      line = next_line(text);
    value = line;
  }
  return v;
}

// The form with its value lines, in order, replaced by the values.
std::string fill_form(std::string_view form, const std::array<std::string, 18>& values) {
  std::string text;
  int k = 0;
  while (!form.empty()) {
    const std::string_view line = next_line(form);
    text += !line.empty() && line.front() == '#' ? std::string(line)
                                                 : (k < kValues ? values[k++] : std::string());
    text += '\n';
  }
  return text;
}

void Marune::init_settings() {
  system_log_off();  // no run: nothing for the system log
  std::string folder(kPackageFolder), conf = board::board_conf_name(), from, target;
  for (int i = 2; i <= PARAMCOUNT(); ++i) {
    const Text word = PARAMSTR(i);
    if ((word == "-f" || word == "--from" || word == "--out") && i < PARAMCOUNT()) {
      std::string& value = word == "-f" ? conf : word == "--from" ? from : target;
      value = cp865_to_host(PARAMSTR(++i).view());
    } else if (word.length() > 0 && word[1] != '-') {
      folder = cp865_to_host(word.view());
    } else {
      refuse("--init takes a folder, -f FILE, --from FILE and --out FILE; not " + word.str(), 2);
    }
  }
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  // The week and state files: the package's own folder for its settings, else beside them.
  const std::string week_folder = folder == kPackageFolder ? "/var/lib/marune/" : "";

  Values v;
  std::string text;
  if (!from.empty()) {
    if (!read_lines(from, text)) refuse(from + ": not there; nothing to carry over", 2);
    v = settings_values(text);
    if (fill_form(kForm100, v) != text)
      refuse(from +
                 ": changed beyond the form that brannox-tools 1.0.0 shipped; not carried over: "
                 "move its calls and folders into " +
                 folder + "/marune.cfg by hand",
             5);
  } else {
    if (!read_lines(conf, text))
      refuse(conf +
                 ": not there: the board has not started yet. Start fbb once (sudo fbb), then "
                 "run sudo marune --init again",
             2);
    const board::BoardSettings b = board::read_board_settings(text);
    if (b.callsign.empty() || b.sysop.empty())
      refuse(conf + ": no " + (b.callsign.empty() ? "callsign" : "sysop") +
                 " key: the board has not been set up; start fbb once (sudo fbb), then run "
                 "sudo marune --init again",
             5);
    const std::string data = b.data.empty() || b.data.back() == '/' ? b.data : b.data + "/";
    v = {board::bare_call(b.callsign),
         board::bare_call(b.sysop),
         b.callsign,
         b.callsign,
         "",
         data + "log/",
         b.import,
         b.import};
    for (int p = 0; p < 10; ++p)
      v[8 + p] = std::string(1, static_cast<char>('A' + p));
  }
  v[4] = week_folder;
  const std::string settings = fill_form(kSettingsForm, v);

  // --out: the settings for the folder written elsewhere (for the package's ucf).
  if (target.empty()) target = folder + "/marune.cfg";
  std::string old;
  if (read_lines(target, old)) {
    if (old == settings) {
      PLAIN_LINE(host_to_cp865(target) + ": already so; left as it is");
      return;
    }
    if (old != kSettingsForm)
      refuse(host_to_cp865(target) +
                 ": changed since it was installed; marune --init leaves it. Set the values "
                 "there by hand, or remove it and run marune --init again",
             5);
  }
  LineFile out;
  out.open_replace(FileName(std::string_view(host_to_cp865(target))));
  out.write(settings);
  out.close();
  PLAIN_LINE(host_to_cp865(target) + ": written, for the board " + v[0] + " and its sysop " + v[1]);
}

}  // namespace marune
