#include "line_model.hpp"

namespace fuzz {

std::vector<std::string> model_lines(std::string_view bytes, size_t cap) {
  size_t z = bytes.find('\x1a');
  if (z != std::string_view::npos) bytes = bytes.substr(0, z);
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find_first_of("\r\n", p);
    std::string_view line = bytes.substr(p, e == std::string_view::npos ? e : e - p);
    lines.emplace_back(line.substr(0, cap));
    if (e == std::string_view::npos) break;
    p = e + 1;
    if (bytes[e] == '\r' && p < bytes.size() && bytes[p] == '\n') ++p;
  }
  return lines;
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
