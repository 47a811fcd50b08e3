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
};

extern TSecureForm* SecureForm;

}  // namespace qd
