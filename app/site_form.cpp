/*
 * Builds the site dialog in code and, on request, copies what its controls hold into a
 * TSiteSettings. Nothing is checked or trimmed here: the session does that when it connects. Save,
 * Open and Connect get their commands through BindActions after construction, while closing is
 * handled by the form, with the Close button and the window's close message taking one path so
 * that OnUserClose hears of both.
 */
#include "app/site_form.h"

#include "platform/ui/ActnList.h"

namespace qd {

TSiteForm* SiteForm = nullptr;

namespace {

// The form is passed apart from the parent, which is the form itself or a group box. Positions
// count from the parent: UseProxyChk at 23 lies inside ProxyGrp, which starts at 135.
template <class T>
T* Make(TSiteForm* form, TWinControl* parent, const char* name, int x, int y, int width, int height) {
    return CreateDescribed<T>(form, parent, name, x, y, width, height);
}

TLabel* MakeLabel(TSiteForm* form, TWinControl* parent, const char* name, int x, int y, const char* caption) {
    TLabel* l = Make<TLabel>(form, parent, name, x, y, 0, 13);
    l->SetCaption(caption);
    return l;
}

TCheckBox* MakeCheck(TSiteForm* form, TWinControl* parent, const char* name, int x, int y, int width,
                     const char* caption, bool checked) {
    TCheckBox* c = Make<TCheckBox>(form, parent, name, x, y, width, 17);
    c->SetCaption(caption);
    c->SetChecked(checked);
    c->SetTabStop(true);
    return c;
}

// A passwordChar of 0 shows the text as typed; '*' hides it on screen only, and GetText still
// gives the real text to Settings.
TEdit* MakeEdit(TSiteForm* form, TWinControl* parent, const char* name, int x, int y, int width,
                char passwordChar = 0) {
    TEdit* e = Make<TEdit>(form, parent, name, x, y, width, 21);
    e->SetPasswordChar(passwordChar);
    e->SetTabStop(true);
    return e;
}

// Five characters are enough for the highest port, 65535, but also let 99999 through; the range is
// checked by TRemoteSession::Connect.
TSpinEdit* MakeSpin(TSiteForm* form, TWinControl* parent, const char* name, int x, int y, int value) {
    TSpinEdit* s = Make<TSpinEdit>(form, parent, name, x, y, 57, 21);
    s->SetMaxLength(5);
    s->SetValue(value);
    s->SetTabStop(true);
    return s;
}

// The buttons share one row, inside Bevel1, so only x differs.
TButton* MakeButton(TSiteForm* form, const char* name, int x, const char* caption) {
    TButton* b = Make<TButton>(form, form, name, x, 281, 75, 23);
    b->SetCaption(caption);
    b->SetTabStop(true);
    return b;
}

}  // namespace

TSiteForm::TSiteForm(TComponent* owner) : TForm(owner) {
    BeginLoading();
    SetName("SiteForm");
    SetCaption("Site");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(364);
    SetClientHeight(309);

    Bevel1 = Make<TBevel>(this, this, "Bevel1", 4, 275, 357, 33);
    SaveBtn = MakeButton(this, "SaveBtn", 102, "&Save");
    LoadBtn = MakeButton(this, "LoadBtn", 17, "&Open...");
    CloseBtn = MakeButton(this, "CloseBtn", 272, "Close");
    // Makes Esc press this button, so that key also goes through CloseBtnClick.
    CloseBtn->SetCancel(true);
    CloseBtn->SetModalResult(mrCancel);
    CloseBtn->OnClick = [this](TComponent* sender) { CloseBtnClick(sender); };
    Button1 = MakeButton(this, "Button1", 187, "&Connect");

    FTPGrp = Make<TGroupBox>(this, this, "FTPGrp", 4, 0, 356, 133);
    FTPGrp->SetCaption("Main settings");
    HostLbl = MakeLabel(this, FTPGrp, "HostLbl", 8, 24, "Host");
    PortLbl = MakeLabel(this, FTPGrp, "PortLbl", 240, 23, "Port");
    LoginLbl = MakeLabel(this, FTPGrp, "LoginLbl", 8, 80, "Login");
    PassLbl = MakeLabel(this, FTPGrp, "PassLbl", 8, 108, "Password");
    IniDirLbl = MakeLabel(this, FTPGrp, "IniDirLbl", 8, 52, "Directory");
    HostEd = MakeEdit(this, FTPGrp, "HostEd", 72, 20, 153);
    PortSpn = MakeSpin(this, FTPGrp, "PortSpn", 288, 20, 21);
    LoginEd = MakeEdit(this, FTPGrp, "LoginEd", 72, 76, 97);
    PassEd = MakeEdit(this, FTPGrp, "PassEd", 72, 104, 97, '*');
    SavePassChk = MakeCheck(this, FTPGrp, "SavePassChk", 232, 107, 114, "Save Password", true);
    BinaryChk = MakeCheck(this, FTPGrp, "BinaryChk", 232, 79, 114, "Binary mode", true);
    DirEd = MakeEdit(this, FTPGrp, "DirEd", 72, 48, 209);

    ProxyGrp = Make<TGroupBox>(this, this, "ProxyGrp", 4, 135, 356, 134);
    ProxyGrp->SetCaption("Proxy");
    Label1 = MakeLabel(this, ProxyGrp, "Label1", 8, 52, "Host");
    Label2 = MakeLabel(this, ProxyGrp, "Label2", 8, 80, "Login");
    Label3 = MakeLabel(this, ProxyGrp, "Label3", 8, 108, "Password");
    SocksTypeLbl = MakeLabel(this, ProxyGrp, "SocksTypeLbl", 184, 24, "Socks type:");
    PPortLbl = MakeLabel(this, ProxyGrp, "PPortLbl", 240, 51, "Port");
    UseProxyChk = MakeCheck(this, ProxyGrp, "UseProxyChk", 8, 23, 121, "Use proxy server", false);
    ProxyEd = MakeEdit(this, ProxyGrp, "ProxyEd", 72, 48, 153);
    SocksTypeBox = Make<TComboBox>(this, ProxyGrp, "SocksTypeBox", 256, 20, 89, 21);
    SocksTypeBox->SetStyle(csDropDownList);
    // The order is a contract: the item's index becomes SocksType, which TRemoteSession::Connect
    // uses to index its own table of versions. Item 2, "Socks4A", must stay in step with svSocks4A
    // there.
    SocksTypeBox->Items().Assign({"No socks", "Socks4", "Socks4A", "Socks5"});
    // No item is chosen at first; a connect then goes directly, even with UseProxyChk ticked.
    SocksTypeBox->SetItemIndex(-1);
    SocksTypeBox->SetTabStop(true);
    PLoginEd = MakeEdit(this, ProxyGrp, "PLoginEd", 72, 76, 97);
    PPassEd = MakeEdit(this, ProxyGrp, "PPassEd", 72, 104, 97, '*');
    PSavePassChk = MakeCheck(this, ProxyGrp, "PSavePassChk", 232, 107, 115, "Save Password", false);
    PLoginChk = MakeCheck(this, ProxyGrp, "PLoginChk", 232, 78, 115, "Use socks login", false);
    // Starts at 0, which a connect through a proxy refuses, so the user or a host file has to
    // supply the port.
    SPortSpn = MakeSpin(this, ProxyGrp, "SPortSpn", 288, 48, 0);

    FinishLoading();
}

// Until this has run, these three buttons have a caption but no command, as the constructor gives
// them no OnClick.
void TSiteForm::BindActions(TAction* save, TAction* load, TAction* connect) {
    SaveBtn->SetAction(save);
    LoadBtn->SetAction(load);
    Button1->SetAction(connect);
}

// The listener is told first, while the dialog is still open; with none set, the dialog simply
// closes.
void TSiteForm::CloseBtnClick(TComponent*) {
    if (OnUserClose) OnUserClose(this);
    Close();
}

void TSiteForm::WndProc(TMessage& msg) {
    // The message ends here, because CloseBtnClick already closes the form and the base class
    // would act on the same request again.
    if (msg.Msg == WM_CLOSE) {
        CloseBtnClick(this);
        return;
    }
    TForm::WndProc(msg);
}

// The result is a copy, so later edits in the dialog do not reach a session already opened with
// it. Both passwords are filled in whatever the save boxes say; those flags merely travel along.
TSiteSettings TSiteForm::Settings() const {
    TSiteSettings s;
    s.Host = HostEd->GetText();
    s.Port = PortSpn->Value();
    s.User = LoginEd->GetText();
    s.Password = PassEd->GetText();
    s.SavePassword = SavePassChk->Checked();
    s.Directory = DirEd->GetText();
    s.Binary = BinaryChk->Checked();
    s.UseProxy = UseProxyChk->Checked();
    // -1 when no type is chosen, which the session takes as no proxy.
    s.SocksType = SocksTypeBox->ItemIndex();
    s.ProxyHost = ProxyEd->GetText();
    s.ProxyPort = SPortSpn->Value();
    s.ProxyLogin = PLoginChk->Checked();
    s.ProxyUser = PLoginEd->GetText();
    s.ProxyPassword = PPassEd->GetText();
    s.SaveProxyPassword = PSavePassChk->Checked();
    return s;
}

// Walks the form's components rather than one parent's children, so edits inside both group boxes
// are reached. The cast picks out what derives from TCustomEdit and passes over labels, buttons
// and check boxes.
void TSiteForm::ClearModifiedMarks() {
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* edit = dynamic_cast<TCustomEdit*>(Components(i))) edit->SetModified(false);
}

}  // namespace qd
