// The new-directory dialog: one edit for the name of the folder to make in
// the current remote directory. Made once at start-up, so the edit keeps the
// name typed last.
#pragma once

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace qd {

class TNewDirForm : public TForm {
public:
    explicit TNewDirForm(TComponent* owner);
    std::string ClassName() const override { return "TNewDirForm"; }

    TEdit* DirEd;
    TButton* Button1;
    TButton* Button2;

    void Button1Click(TComponent* sender);
    void Button2Click(TComponent* sender);

    // Shows the dialog with the text of its last use; true with the name
    // typed when it ended with "OK".
    bool Execute(std::string& name);
};

extern TNewDirForm* NewDirForm;

}  // namespace qd
