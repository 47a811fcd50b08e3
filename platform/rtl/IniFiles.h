// INI objects: TIniFile reads and writes one key per call through the
// Windows profile functions; TMemIniFile reads a whole file into memory once
// (language files) and answers lookups from there.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace qd {

class EIniFileException : public Exception {
    using Exception::Exception;
};

class TCustomIniFile {
public:
    explicit TCustomIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    virtual std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) = 0;
    virtual void WriteString(const std::string& section, const std::string& ident, const std::string& value) = 0;

    // Decimal with an optional sign, "$" hex, or "0x"/"0X" hex when the text
    // is longer than two characters; anything else gives def.
    int ReadInteger(const std::string& section, const std::string& ident, int def);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    // Stored as "1"/"0"; read as an integer, any non-zero number is true.
    bool ReadBool(const std::string& section, const std::string& ident, bool def);
    void WriteBool(const std::string& section, const std::string& ident, bool value);

private:
    std::string fileName_;
};

// Every call goes to the file: nothing is cached, so other writers' changes
// are seen at once. A value is read up to 2047 characters.
class TIniFile : public TCustomIniFile {
public:
    using TCustomIniFile::TCustomIniFile;
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) override;
    // Raises "Unable to write to <file>" when the key cannot be written.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
};

// Reads the file once at construction ("Cannot open file <name>" when it
// exists but cannot be read; a missing file gives an empty object). Writes
// change only the copy in memory.
class TMemIniFile : public TCustomIniFile {
public:
    explicit TMemIniFile(const std::string& fileName);
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) override;
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;

    // Replaces the contents with text, by the same rules as the file.
    void SetText(const std::string& text);

private:
    // Lookups go through indexes keyed by the upper-cased name (as the ANSI
    // code page folds it), each pointing at the first section or entry of
    // that name: the language files ask for every component's keys, most of
    // them missing.
    struct Section {
        std::string name;
        std::vector<std::string> lines;  // "name=value", or a line without "="
        std::unordered_map<std::string, size_t> firstEntry;
    };
    Section* FindSection(const std::string& name);
    void AddSection(const std::string& name);
    void AddLine(Section& s, const std::string& line);
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> firstSection_;
};

}  // namespace qd
