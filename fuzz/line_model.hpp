// How a text file reads line by line, written down as plainly as possible: the reference
// that the fuzz targets compare the kit and the programs against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The lines a reader gets from bytes until the end-of-file test is true, each cut to cap.
// CR LF, CR and LF each end a line (an LF right after a CR belongs to its line end); a
// Ctrl-Z ends the readable contents, unless ctrl_z_ends is false (a file no DOS program
// wrote), where it is a byte like any other.
std::vector<std::string> model_lines(std::string_view bytes, size_t cap = 255,
                                     bool ctrl_z_ends = true);

// The part of a file still being written that holds whole lines: up to its last line end,
// where a CR that is the last byte is none yet (its LF may follow).
std::string_view finished_lines(std::string_view bytes);

// Lines joined with CR LF after each, as the programs write them.
std::string crlf_lines(const std::vector<std::string>& lines);

// The lines of a file the programs wrote, split at CR LF; a missing final line end shows
// as a last line that does not end with CR LF (ends_whole is then false).
std::vector<std::string> split_crlf(std::string_view bytes, bool* ends_whole = nullptr);

}  // namespace fuzz
