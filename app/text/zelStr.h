// Free text routines of the main window. AddBackslash builds the program
// folder and the local targets of downloads and temporary copies;
// CollapseSpaces and SplitString cut a line into blank-separated fields (the
// listing parser in ftp/ reads its fields itself, keeping their positions).
// Bytes in, bytes out; only the space character (32) counts as a blank.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/classes.h"

namespace qd {

// Path with a trailing backslash; the empty path stays empty.
std::string AddBackslash(const std::string& path);

// Every run of two or more blanks becomes one blank, also at either end.
std::string CollapseSpaces(const std::string& line);

// The pieces of text between occurrences of separator: n occurrences give
// n + 1 pieces. An empty separator is never found.
std::unique_ptr<TStringList> SplitString(const std::string& text, const std::string& separator);

}  // namespace qd
