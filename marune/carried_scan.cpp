// What the scan knew where a run stopped reading a log, kept in the state file after the
// logs' lines, so that the next run goes on as if the two were one:
//   scan fbblogYY.WW OFFSET       the log and offset the run stopped at
//   channel N CALL PORT           a channel's entries
//   yd N NAME                     the YD line just before the offset, whose DYGET line
//                                 the next run may read first
// The texts in hex, "-" for an empty one, so that any byte of the log's fields is kept. A
// state file without these lines (an older version's) carries nothing.
#include <cstdio>
#include <string>

#include "marune.hpp"
#include "number_field.hpp"

namespace marune {

using namespace kit;

namespace {

void add_hex(std::string& out, std::string_view text) {
  out += ' ';
  if (text.empty()) out += '-';
  for (unsigned char c : text) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The next field of rest in hex into out, which must hold it whole.
template <int N>
bool take_hex(std::string_view& rest, BoundedText<N>& out) {
  while (!rest.empty() && rest[0] == ' ')
    rest.remove_prefix(1);
  const size_t end = std::min(rest.find(' '), rest.size());
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  out.clear();
  if (field == "-") return true;
  if (field.empty() || field.size() % 2 != 0 || field.size() / 2 > static_cast<size_t>(N))
    return false;
  for (size_t i = 0; i < field.size(); i += 2) {
    const int hi = hex_digit(field[i]), lo = hex_digit(field[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.append(static_cast<Byte>(hi * 16 + lo));
  }
  return true;
}

bool starts(std::string_view line, std::string_view word) {
  return line.substr(0, word.size()) == word;
}

}  // namespace

bool Marune::carried_line(std::string_view line, bool& good) {
  CarriedScan& c = carried_;
  std::string_view rest;
  long long channel = -1;
  if (starts(line, "scan ")) {
    rest = line.substr(5);
    c.place = board::place_of_log_name(rest.substr(0, 11));
    rest.remove_prefix(std::min<size_t>(11, rest.size()));
    good = c.place >= 0 && take_number(rest, c.offset) && c.offset >= 0;
  } else if (starts(line, "channel ")) {
    rest = line.substr(8);
    good = take_number(rest, channel) && channel >= 0 && channel < kChannels &&
           take_hex(rest, c.calls[channel]) && take_hex(rest, c.ports[channel]);
  } else if (starts(line, "yd ")) {
    rest = line.substr(3);
    good = take_number(rest, channel) && channel >= 0 && channel < kChannels &&
           take_hex(rest, c.yd_file);
    c.yd = true;
    c.yd_channel = static_cast<Integer>(channel);
  } else {
    return false;
  }
  good = good && rest.empty();
  return true;
}

std::string Marune::carried_text() const {
  const CarriedScan& c = carried_;
  if (c.place < 0) return {};
  std::string text = "scan " + log_name(c.place).str().substr(log_folder_.length()) + " " +
                     std::to_string(c.offset) + "\r\n";
  for (int n = 0; n < kChannels; ++n) {
    if (c.calls[n].length() == 0 && c.ports[n].length() == 0) continue;
    text += "channel " + std::to_string(n);
    add_hex(text, c.calls[n].view());
    add_hex(text, c.ports[n].view());
    text += "\r\n";
  }
  if (c.yd) {
    text += "yd " + std::to_string(c.yd_channel);
    add_hex(text, c.yd_file.view());
    text += "\r\n";
  }
  return text;
}

// Before the scan: the channel tables as the last run left them.
void Marune::load_carried() {
  CONNECT = carried_.calls;
  CHANNEL = carried_.ports;
}

// At a log's open: the YD line just before `from` goes on only where the last run stopped
// right there, in that log.
void Marune::go_on_from(int place, long long from) {
  previous_yd_ = carried_.yd && from > 0 && place == carried_.place && from == carried_.offset;
  if (!previous_yd_) return;
  yd_channel_ = carried_.yd_channel;
  yd_file_ = carried_.yd_file;
}

// After the scan of the Linux board's logs: what it knew where it stopped.
void Marune::keep_carried() {
  CarriedScan& c = carried_;
  c.place = reading_order_[reading_index_];
  c.offset = log_file_.offset();
  c.calls = CONNECT;
  c.ports = CHANNEL;
  c.yd = previous_yd_;
  c.yd_channel = previous_yd_ ? yd_channel_ : 0;
  c.yd_file = previous_yd_ ? yd_file_ : BoundedText<12>{};
}

}  // namespace marune
