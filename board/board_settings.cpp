/*
 * Turns the text of the board's settings file into a BoardSettings: the text is cut into lines,
 * each line is tried against the four known keys, and a match overwrites the field, so defaults
 * stay where no line matches.
 */
#include "board_settings.hpp"

#include <cstdlib>

namespace board {

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::string board_conf_name() {
  const char* named = std::getenv("FBBCONF");
  return named && *named ? named : "/etc/ax25/fbb/fbb.conf";
}

bool conf_value(std::string_view line, std::string_view key, std::string& value) {
  while (!line.empty() && blank(line.front()))
    line.remove_prefix(1);
  if (line.empty() || line.front() == '#') return false;
  const size_t eq = line.find('=');
  // With four characters before "=", the loop below stays inside the line; key must bring its own
  // four.
  if (eq == std::string_view::npos || eq < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (upper(line[i]) != upper(key[i])) return false;
  line.remove_prefix(eq + 1);
  while (!line.empty() && blank(line.front()))
    line.remove_prefix(1);
  // A line end's CR and blanks at the end belong to no call or folder.
  while (!line.empty() && (blank(line.back()) || line.back() == '\r'))
    line.remove_suffix(1);
  value = line;
  return true;
}

BoardSettings read_board_settings(std::string_view text) {
  BoardSettings s;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a line end: npos + 1 would wrap to 0 and the loop would never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    conf_value(line, "callsign", s.callsign) || conf_value(line, "sysop", s.sysop) ||
        conf_value(line, "data", s.data) || conf_value(line, "import", s.import);
  }
  return s;
}

std::string bare_call(std::string_view callsign) {
  // Without a dot, find gives npos and substr keeps the whole call.
  std::string call(callsign.substr(0, callsign.find('.')));
  for (char& c : call)
    c = upper(c);
  return call;
}

}  // namespace board
