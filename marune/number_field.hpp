// The number fields of MARUNE's own files (the state file, the run record): a number after
// any blanks, taken off the front of the rest of a line.
#pragma once

#include <charconv>
#include <string_view>

namespace marune {

template <typename N>
bool take_number(std::string_view& rest, N& out, int base = 10) {
  while (!rest.empty() && rest.front() == ' ')
    rest.remove_prefix(1);
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out, base);
  if (ec != std::errc() || end == rest.data()) return false;
  rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  return true;
}

}  // namespace marune
