// The board's own settings, read as its fbbgetconf reads them: fbb.conf (which the board's
// fbb script writes at its first start from the calls it asks for and fbbopt.conf), or the
// file $FBBCONF names. A line "key = value" sets a key known by its first four letters in
// any case; the value starts after the blanks that follow "=", and the last line of a key
// counts. The board's defaults stand for data and import; callsign and sysop have none.
#pragma once

#include <string>
#include <string_view>

namespace board {

// Where the board keeps its settings: $FBBCONF, else /etc/ax25/fbb/fbb.conf.
std::string board_conf_name();

struct BoardSettings {
  std::string callsign;  // the board's call with its route: "QX2BBS.FMLR.FRA.EU"
  std::string sysop;
  std::string data = "/var/ax25/fbb";
  std::string import = "/var/ax25/fbb/mail/mail.in";
};

// The value of one "key = value" line for key (four letters or more), or false where the
// line sets another key or none.
bool conf_value(std::string_view line, std::string_view key, std::string& value);

// The settings in the text of such a file.
BoardSettings read_board_settings(std::string_view text);

// The call as the board writes it in its mail: the callsign up to its route, in capitals.
std::string bare_call(std::string_view callsign);

}  // namespace board
