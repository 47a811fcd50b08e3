/*
 * Byte-string helpers that keep no state and return new values.
 */
#include "app/text/zelStr.h"

namespace qd {

std::string AddBackslash(const std::string& path) {
    if (path.empty() || path.back() == '\\') return path;
    return path + '\\';
}

std::string CollapseSpaces(const std::string& line) {
    std::string result;
    result.reserve(line.size());
    for (char c : line) {
        // Tests the last byte kept, not the last one read, so a run of any length leaves one
        // blank.
        if (c == ' ' && !result.empty() && result.back() == ' ') continue;
        result += c;
    }
    return result;
}

std::unique_ptr<TStringList> SplitString(const std::string& text, const std::string& separator) {
    auto list = std::make_unique<TStringList>();
    if (separator.empty()) {
        list->Add(text);
        return list;
    }
    size_t start = 0;
    // Resumes behind the whole separator: "a,,b" cut at "," gives "a", "" and "b".
    for (size_t p; (p = text.find(separator, start)) != std::string::npos; start = p + separator.size())
        list->Add(text.substr(start, p - start));
    list->Add(text.substr(start));
    return list;
}

}  // namespace qd
