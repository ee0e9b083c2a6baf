/*
 * Cuts bytes into lines in two ways: loosely, as a reader that takes CR, LF or CR LF as a line
 * end, and strictly at CR LF for written files. In both, a final line end adds no empty line after
 * it, since the loops stop once no bytes are left.
 */
#include "line_model.hpp"

namespace fuzz {

std::vector<std::string> model_lines(std::string_view bytes, size_t cap, bool ctrl_z_ends) {
  size_t z = ctrl_z_ends ? bytes.find('\x1a') : std::string_view::npos;
  // The cut comes before the split, so in CR, Ctrl-Z, LF the LF is gone and the CR ends the line
  // alone.
  if (z != std::string_view::npos) bytes = bytes.substr(0, z);
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find_first_of("\r\n", p);
    std::string_view line = bytes.substr(p, e == std::string_view::npos ? e : e - p);
    // What exceeds cap is dropped, not carried into the next line.
    lines.emplace_back(line.substr(0, cap));
    if (e == std::string_view::npos) break;
    p = e + 1;
    if (bytes[e] == '\r' && p < bytes.size() && bytes[p] == '\n') ++p;
  }
  return lines;
}

std::string_view finished_lines(std::string_view bytes) {
  size_t end = bytes.size();
  // Only the last CR is set aside: "a\r\nb\r" keeps "a\r\n", and a lone "a\r" keeps nothing.
  if (end > 0 && bytes[end - 1] == '\r') --end;
  size_t e = bytes.substr(0, end).find_last_of("\r\n");
  return e == std::string_view::npos ? std::string_view() : bytes.substr(0, e + 1);
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines)
    out += l + "\r\n";
  return out;
}

std::vector<std::string> split_crlf(std::string_view bytes, bool* ends_whole) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find("\r\n", p);
    if (e == std::string_view::npos) {
      lines.emplace_back(bytes.substr(p));
      if (ends_whole) *ends_whole = false;
      return lines;
    }
    lines.emplace_back(bytes.substr(p, e - p));
    p = e + 2;
  }
  if (ends_whole) *ends_whole = true;
  return lines;
}

}  // namespace fuzz
