// The permissions dialog: Read, Write and Execute for the owner, the group
// and the others. Made once at start-up, so the boxes keep their state
// between uses.
#pragma once

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace qd {

class TSecureForm : public TForm {
public:
    explicit TSecureForm(TComponent* owner);
    std::string ClassName() const override { return "TSecureForm"; }

    TGroupBox* OwnerBox;
    TGroupBox* GroupBox;
    TGroupBox* OverBox;
    // Direct children of the dialog, placed over the group boxes.
    TCheckBox* OReadChk;
    TCheckBox* OWriteChk;
    TCheckBox* OExecChk;
    TCheckBox* GReadChk;
    TCheckBox* GWriteChk;
    TCheckBox* GExecChk;
    TCheckBox* AReadChk;
    TCheckBox* AWriteChk;
    TCheckBox* AExecChk;
    TButton* Button1;
    TButton* Button2;

    void Button1Click(TComponent* sender);
    void Button2Click(TComponent* sender);

    // Ticks each box whose place in a mode as listed ("-rwxr-xr-x", the
    // places after the type letter) holds its lower-case letter, and clears
    // the others; a mode of fewer than ten characters leaves every box.
    void ShowMode(const std::string& mode);
    void ClearBoxes();
    // The boxes as three octal digits, owner first ("755"); empty when no box
    // is ticked.
    std::string Mode() const;

private:
    // Owner, group and others, each Read, Write, Execute.
    TCheckBox* Box(int i) const;
};

extern TSecureForm* SecureForm;

}  // namespace qd
