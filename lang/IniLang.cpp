/*
 * Replaces the design texts of forms with entries from an INI file in the program's folder.
 * OpenLanguageFile finds and loads the file, and ApplyLanguage then takes each form through
 * ApplyToForm, which looks up the form's own caption and after that the texts of its components. A
 * missing entry leaves the design text alone. OpenLanguageFile can return nullptr, and
 * ApplyLanguage does not test for it, so callers must do so first.
 */
#include "lang/IniLang.h"

#include <windows.h>

#include <functional>

#include "platform/rtl/classes.h"
#include "platform/rtl/paths.h"
#include "platform/ui/ListView.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace qd {

TMemIniFile* LanguageFile = nullptr;

namespace {

// For i from 0 to n-1 (n taken once): the value under prefix + i + "]",
// given to put when keep accepts it.
void ApplyIndexed(TMemIniFile* file, const std::string& section, const std::string& prefix, int n,
                  const std::string& def, const std::function<bool(const std::string&)>& keep,
                  const std::function<void(int, const std::string&)>& put) {
    // The count comes from the control, not from the file, so entries numbered n or higher are
    // never looked up and a translation cannot add lines or items.
    for (int i = 0; i < n; ++i) {
        std::string v = file->ReadString(section, prefix + IntToStr(i) + "]", def);
        if (keep(v)) put(i, v);
    }
}

void ApplyToForm(TCustomForm* form, TMemIniFile* file) {
    const std::string f = form->Name();
    // The form's name is both the section and the start of the key: a form named Main reads
    // Main.Caption in section Main.
    const std::string caption = file->ReadString(f, f + ".Caption", "");
    if (!caption.empty()) form->SetText(caption);

    const auto notEmpty = [](const std::string& v) { return !v.empty(); };
    for (int k = 0; k < form->ComponentCount(); ++k) {
        TComponent* c = form->Components(k);
        const std::string key = f + "." + c->Name();
        SetStringProperty(c, "Caption", file->ReadString(f, key + ".Caption", ""));
        SetStringProperty(c, "Hint", file->ReadString(f, key + ".Hint", ""));

        // One test per class, in this order; a component passes at most one.
        if (auto* memo = dynamic_cast<TCustomMemo*>(c)) {
            // Only "fsdef" (exactly) keeps a line: an empty value blanks it.
            TStrings& lines = memo->Lines();
            ApplyIndexed(
                file, f, key + ".lines[", lines.Count(), "fsdef", [](const std::string& v) { return v != "fsdef"; },
                [&lines](int i, const std::string& v) { lines.Put(i, v); });
        } else if (auto* group = dynamic_cast<TRadioGroup*>(c)) {
            TStrings& items = group->Items();
            // A missing entry and an empty one both read as "" here, so unlike a memo line an item
            // cannot be blanked.
            ApplyIndexed(file, f, key + ".items[", items.Count(), "", notEmpty,
                         [&items](int i, const std::string& v) { items.Put(i, v); });
        } else if (auto* box = dynamic_cast<TComboBox*>(c)) {
            // Put keeps the object attached to the item.
            TStrings& items = box->Items();
            ApplyIndexed(file, f, key + ".items[", items.Count(), "", notEmpty,
                         [&items](int i, const std::string& v) { items.Put(i, v); });
        } else if (auto* list = dynamic_cast<TListView*>(c)) {
            // The index stands in the middle of these keys, as in Main.List1.Columns[0].Caption,
            // while ApplyIndexed ends its keys at the bracket; hence the separate loop.
            TListColumns& columns = list->Columns();
            const int n = columns.Count();
            for (int i = 0; i < n; ++i) {
                std::string v = file->ReadString(f, key + ".Columns[" + IntToStr(i) + "].Caption", "");
                if (!v.empty()) columns[i]->SetCaption(v);
            }
        }
    }
}

}  // namespace

TMemIniFile* OpenLanguageFile(const std::string& fileName, const std::string& programFile) {
    const std::string path = ExtractFileDir(programFile.empty() ? ModuleFileName() : programFile) + "\\" + fileName;
    // Tested before loading, so that a missing language file is an ordinary result and not an
    // exception.
    if (!FileExists(path)) return nullptr;
    return new TMemIniFile(path);
}

void ApplyLanguage(std::initializer_list<TCustomForm*> forms, TMemIniFile* file) {
    for (TCustomForm* form : forms)
        if (form) ApplyToForm(form, file);
}

void SetStringProperty(TComponent* component, const std::string& propertyName, const std::string& value) {
    // ApplyToForm passes "" for an entry the file lacks, so without this test such captions and
    // hints would be wiped.
    if (value.empty() || !component) return;
    // This is the component's own method of the same name, not a recursive call.
    component->SetStringProperty(propertyName, value);
}

}  // namespace qd
