/*
 * Builds a small modal dialog in code and hands the typed text back to its caller. The constructor
 * creates the edit and both buttons between BeginLoading and FinishLoading, and Execute reads the
 * edit only after the form has ended with mrOk. Nothing here clears the edit, so even text typed
 * before a cancel shows up at the next call.
 */
#include "app/newdir_form.h"

namespace qd {

TNewDirForm* NewDirForm = nullptr;

namespace {

template <class T>
T* Make(TNewDirForm* form, const char* name, int x, int y, int width, int height) {
    T* c = CreateDescribed<T>(form, form, name, x, y, width, height);
    c->SetTabStop(true);
    return c;
}

}  // namespace

TNewDirForm::TNewDirForm(TComponent* owner) : TForm(owner) {
    BeginLoading();
    SetName("NewDirForm");
    SetCaption("New Directory");
    SetBorderStyle(bsToolWindow);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetClientWidth(163);
    SetClientHeight(67);

    DirEd = Make<TEdit>(this, "DirEd", 8, 8, 145, 21);
    Button1 = Make<TButton>(this, "Button1", 4, 41, 75, 23);
    Button1->SetCaption("OK");
    Button1->SetDefault(true);
    Button1->SetModalResult(mrOk);
    Button1->OnClick = [this](TComponent* s) { Button1Click(s); };
    Button2 = Make<TButton>(this, "Button2", 84, 41, 75, 23);
    Button2->SetCaption("Cancel");
    Button2->SetCancel(true);
    Button2->SetModalResult(mrCancel);
    Button2->OnClick = [this](TComponent* s) { Button2Click(s); };
    SetActiveControl(DirEd);

    FinishLoading();
}

// Ends the dialog with OK; the caller makes the directory.
void TNewDirForm::Button1Click(TComponent*) { SetModalResult(mrOk); }

void TNewDirForm::Button2Click(TComponent*) { Close(); }

// On any result but mrOk, name keeps the value the caller passed in. OK with an empty edit still
// returns true, with an empty name.
bool TNewDirForm::Execute(std::string& name) {
    if (ShowModal() != mrOk) return false;
    name = DirEd->GetText();
    return true;
}

}  // namespace qd
