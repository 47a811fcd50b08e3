// Host-information files (".ftp"): the site dialog's values in an INI file,
// written and read one key at a time.
#pragma once

#include <string>

namespace qd {

class TCustomIniFile;
class TSiteForm;

// Registry value under the program key that holds the password a host file
// gets when it asks for a saved password but has none.
inline constexpr const char* kProgramKey = "\\Software\\ZEL\\DODEZU";
inline constexpr const char* kDefaultHostPasswordValue = "DefaultHostPassword";
inline constexpr const char* kDefaultHostPasswordFallback = "393@";

// The current user's setting, or "393@" when it is absent or not a string.
std::string DefaultHostPassword();

// Fills the dialog from the file; missing keys give their defaults, nothing
// raises. Clears the modified marks of the dialog's edits.
void ReadHostFile(TCustomIniFile& ini, TSiteForm& site, const std::string& defaultPassword);

// Writes every key in its fixed order; the first key that cannot be written
// raises "Unable to write to <file>" and leaves the keys before it written.
void WriteHostFile(TCustomIniFile& ini, const TSiteForm& site);

}  // namespace qd
