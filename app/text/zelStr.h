// Text helpers of the main window: path joining and cutting listing lines
// into their blank-separated fields. Bytes in, bytes out; only the space
// character (32) counts as a blank.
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
