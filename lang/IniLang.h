// Interface language files: an INI file beside the program whose entries
// replace the design texts of the forms (captions, hints, memo lines, radio
// group and combo box items, list view column captions). The keys are made
// of the form's and the components' names, so those names are part of the
// file format.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/rtl/IniFiles.h"

namespace qd {

class TComponent;
class TCustomForm;

// The file opened at the main window's first show, or nullptr when there was
// none. Kept for the rest of the run.
extern TMemIniFile* LanguageFile;

// Reads the file of that bare name in the folder of programFile (by default
// this process's program file). nullptr when no such file exists (a folder of
// that name counts as none); a file that cannot be read raises EFOpenError.
// The caller owns the result.
TMemIniFile* OpenLanguageFile(const std::string& fileName, const std::string& programFile = {});

// Applies the file to each form in turn; nullptr entries are skipped.
void ApplyLanguage(std::initializer_list<TCustomForm*> forms, TMemIniFile* file);

// Sets the component's published string property of that name; nothing
// happens for an empty value or a component without such a property.
void SetStringProperty(TComponent* component, const std::string& propertyName, const std::string& value);

}  // namespace qd
