/*
 * Builds the permissions dialog in code and translates between its nine boxes and two text forms
 * of a mode: the listed form coming in through ShowMode, octal digits going out through Mode. Both
 * conversions reach the boxes by number through Box, so its order is what they depend on. The
 * buttons only set the modal result; the boxes hold the choice until it is read.
 */
#include "app/secure_form.h"

namespace qd {

TSecureForm* SecureForm = nullptr;

namespace {

template <class T>
T* Make(TSecureForm* form, const char* name, int x, int y, int width, int height, const char* caption) {
    T* c = CreateDescribed<T>(form, form, name, x, y, width, height);
    c->SetCaption(caption);
    return c;
}

}  // namespace

TSecureForm::TSecureForm(TComponent* owner) : TForm(owner) {
    BeginLoading();
    SetName("SecureForm");
    SetCaption("Secure attributes");
    SetBorderStyle(bsToolWindow);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetClientWidth(304);
    SetClientHeight(159);

    OwnerBox = Make<TGroupBox>(this, "OwnerBox", 4, 0, 297, 42, "Owner");
    GroupBox = Make<TGroupBox>(this, "GroupBox", 4, 43, 297, 42, "Group");
    OverBox = Make<TGroupBox>(this, "OverBox", 4, 87, 297, 42, "Over");

    // These are the addresses of the members, not their values, since the loop below is what fills
    // them. Rows and columns must line up with names, tops, lefts and captions: row 1, column 2
    // makes GExecChk at 204, 59.
    TCheckBox** rows[3][3] = {
        {&OReadChk, &OWriteChk, &OExecChk}, {&GReadChk, &GWriteChk, &GExecChk}, {&AReadChk, &AWriteChk, &AExecChk}};
    const char* names[3][3] = {{"OReadChk", "OWriteChk", "OExecChk"},
                               {"GReadChk", "GWriteChk", "GExecChk"},
                               {"AReadChk", "AWriteChk", "AExecChk"}};
    const int tops[3] = {17, 59, 104};
    const int lefts[3] = {12, 108, 204};
    const char* captions[3] = {"Read", "Write", "Execute"};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            TCheckBox* box = Make<TCheckBox>(this, names[row][col], lefts[col], tops[row], 85, 17, captions[col]);
            box->SetTabStop(true);
            *rows[row][col] = box;
        }

    Button1 = Make<TButton>(this, "Button1", 77, 134, 75, 23, "C&hange");
    Button1->SetTabStop(true);
    Button1->SetDefault(true);
    Button1->SetModalResult(mrOk);
    Button1->OnClick = [this](TComponent* s) { Button1Click(s); };
    Button2 = Make<TButton>(this, "Button2", 157, 134, 75, 23, "&Cancel");
    Button2->SetTabStop(true);
    Button2->SetCancel(true);
    Button2->SetModalResult(mrCancel);
    Button2->OnClick = [this](TComponent* s) { Button2Click(s); };

    FinishLoading();
}

void TSecureForm::Button1Click(TComponent*) { SetModalResult(mrOk); }

void TSecureForm::Button2Click(TComponent*) { SetModalResult(mrCancel); }

// i must be 0 to 8, as it is not checked; 5 is GExecChk.
TCheckBox* TSecureForm::Box(int i) const {
    TCheckBox* const boxes[9] = {OReadChk, OWriteChk, OExecChk,  GReadChk, GWriteChk,
                                 GExecChk, AReadChk,  AWriteChk, AExecChk};
    return boxes[i];
}

void TSecureForm::ShowMode(const std::string& mode) {
    if (mode.size() < 10) return;
    // Place 0 is the type letter, hence the + 1: box 4 compares mode[5] with 'w' and sets
    // GWriteChk.
    for (int i = 0; i < 9; ++i) Box(i)->SetChecked(mode[size_t(i) + 1] == "rwx"[i % 3]);
}

void TSecureForm::ClearBoxes() {
    for (int i = 0; i < 9; ++i) Box(i)->SetChecked(false);
}

std::string TSecureForm::Mode() const {
    std::string mode;
    bool any = false;
    for (int group = 0; group < 3; ++group) {
        int digit = 0;
        // 4 >> bit gives 4, 2, 1 for Read, Write, Execute, so Read and Execute ticked make 5.
        for (int bit = 0; bit < 3; ++bit)
            if (Box(group * 3 + bit)->Checked()) digit += 4 >> bit;
        any = any || digit != 0;
        mode += char('0' + digit);
    }
    // With one box ticked the other groups still give their zeros, as in "400"; "000" is never
    // returned.
    return any ? mode : std::string();
}

}  // namespace qd
