/*
 * Reads and writes INI entries behind one string interface, either straight through the Windows
 * profile calls or from a parsed copy in memory. The typed calls of the base class convert to and
 * from text and go through the virtual ReadString and WriteString, so both kinds of file share one
 * set of number rules. The memory version is filled by SetText, which builds the sections and
 * their indexes in a single pass; lookups then fold the name, take the indexed position and
 * confirm the match.
 */
#include "platform/rtl/IniFiles.h"

#include <windows.h>

namespace qd {

namespace {

// ANSI comparison without regard to case, as the user's locale sees it.
bool SameAnsiText(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), int(a.size()), b.data(), int(b.size())) ==
           CSTR_EQUAL;
}

// The key of the lookup indexes: upper case as the ANSI code page has it.
std::string AnsiFold(std::string s) {
    if (!s.empty()) CharUpperBuffA(s.data(), DWORD(s.size()));
    return s;
}

}  // namespace

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) {
    std::string s = ReadString(section, ident, "");
    // The prefix is rewritten to the "$" form before the conversion: "0x1F" becomes "$1F" and
    // gives 31. A bare "0x" has no digits and gives def at once. A missing entry arrives here as
    // "" and ends as def too.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.replace(0, 2, "$");
    else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        return def;
    return StrToIntDef(s, def);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
    WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
    // The default travels through ReadInteger as 1 or 0, so text that is not a number, such as
    // "yes", gives def and not false.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
    char buffer[2048];
    DWORD n = GetPrivateProfileStringA(section.c_str(), ident.c_str(), def.c_str(), buffer, sizeof buffer,
                                       FileName().c_str());
    // n is the number of characters copied without the terminator, so a longer value comes back
    // cut to what the buffer holds.
    return std::string(buffer, n);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    // A line break would end the entry early and let the rest of the text
    // become keys or sections of its own; a "=" in the name or a "]" in the
    // section name would be read back as something else.
    bool unsafe = HasLineBreakOrNul(section) || HasLineBreakOrNul(ident) || HasLineBreakOrNul(value) ||
                  section.find(']') != std::string::npos || ident.find('=') != std::string::npos || section.empty() ||
                  ident.empty();
    // The test on the names comes first, so a refused entry never reaches the file and raises the
    // same exception as a failed write.
    if (unsafe || !WritePrivateProfileStringA(section.c_str(), ident.c_str(), value.c_str(), FileName().c_str()))
        throw EIniFileException("Unable to write to " + FileName());
}

TMemIniFile::TMemIniFile(const std::string& fileName) : TCustomIniFile(fileName) {
    DWORD attr = GetFileAttributesA(fileName.c_str());
    // A path without attributes counts as missing and leaves the object empty. A directory does
    // have attributes, so it goes on to the open below and raises there.
    if (attr == INVALID_FILE_ATTRIBUTES) return;
    // Others may read while we do, nobody may write.
    HANDLE h = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw EFOpenError("Cannot open file " + fileName);
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(h);
    SetText(text);
}

void TMemIniFile::SetText(const std::string& text) {
    sections_.clear();
    firstSection_.clear();
    // A NUL ends the text; whatever follows it is ignored.
    size_t end = text.find('\0');
    if (end == std::string::npos) end = text.size();
    bool inSection = false;
    size_t pos = 0;
    while (pos < end) {
        size_t stop = text.find_first_of("\r\n", pos);
        // The search runs over the whole text and may find a break beyond a NUL, hence the cut
        // back to end.
        if (stop == std::string::npos || stop > end) stop = end;
        std::string line = text.substr(pos, stop - pos);
        pos = stop;
        if (pos < end && text[pos] == '\r') ++pos;
        // Takes "\n" alone or as the second half of "\r\n". In "[A]\r\nx=1" stop is 3, pos moves
        // to 4 and then to 5, where the next line begins.
        if (pos < end && text[pos] == '\n' && (pos == stop || text[pos - 1] == '\r')) ++pos;

        if (line.empty() || line[0] == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            AddSection(line.substr(1, line.size() - 2));
            inSection = true;
        } else if (inSection) {
            // Lines ahead of the first section header are dropped, since no lookup could name
            // them.
            AddLine(sections_.back(), line);
        }
    }
}

void TMemIniFile::AddSection(const std::string& name) {
    sections_.push_back({name, {}, {}});
    // emplace keeps an existing index entry, so with two sections of one name the first answers
    // lookups. Positions are stored, not pointers, because sections_ moves its elements when it
    // grows.
    firstSection_.emplace(AnsiFold(name), sections_.size() - 1);
}

void TMemIniFile::AddLine(Section& s, const std::string& line) {
    s.lines.push_back(line);
    size_t eq = line.find('=');
    // Only the first "=" splits the line: "a=b=c" is entry "a" with value "b=c". Blanks around it
    // are kept as part of name or value.
    if (eq != std::string::npos) s.firstEntry.emplace(AnsiFold(line.substr(0, eq)), s.lines.size() - 1);
}

TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name) {
    auto it = firstSection_.find(AnsiFold(name));
    if (it == firstSection_.end()) return nullptr;
    Section& s = sections_[it->second];
    // The index folds by code page while this comparison follows the user's locale; a name is
    // found only when both agree. The pointer returned holds until the next AddSection.
    return SameAnsiText(s.name, name) ? &s : nullptr;
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) {
    Section* s = FindSection(section);
    if (!s) return def;
    auto it = s->firstEntry.find(AnsiFold(ident));
    if (it == s->firstEntry.end()) return def;
    const std::string& line = s->lines[it->second];
    size_t eq = line.find('=');
    return SameAnsiText(line.substr(0, eq), ident) ? line.substr(eq + 1) : def;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    Section* s = FindSection(section);
    if (!s) {
        AddSection(section);
        s = &sections_.back();
    }
    auto it = s->firstEntry.find(AnsiFold(ident));
    if (it != s->firstEntry.end()) {
        std::string& line = s->lines[it->second];
        // The name keeps its stored spelling and the line its position, so the index stays right:
        // writing "de" to "lang" turns "Lang=en" into "Lang=de".
        line = line.substr(0, line.find('=') + 1) + value;
        return;
    }
    AddLine(*s, ident + "=" + value);
}

}  // namespace qd
