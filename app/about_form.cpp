/*
 * Builds the about box in code, without a form resource, and runs its credits. The constructor
 * creates the controls and ties their events to the handlers; FormCreate then fills in the texts
 * that depend on the version and the registry. Timer ticks move the credits label up inside its
 * panel until a closing line takes over.
 */
#include "app/about_form.h"

#include "app/host_file.h"
#include "app/main_form.h"
#include "app/resource.h"
#include "platform/rtl/Registry.h"

namespace qd {

TAboutForm* AboutForm = nullptr;

const char* const kCreditsText =
    " \r\n"
    " \r\n"
    "Credits:\r\n"
    " \r\n"
    "Design and Programming:\r\n"
    "The ZEL QD FTP team\r\n"
    " \r\n"
    " \r\n"
    "Thanks to:\r\n"
    "the authors of our own\r\n"
    "network and FTP layer\r\n"
    "for that library\r\n"
    "\r\n"
    "\r\n"
    "Written in C++ with free\r\n"
    "cross-building tools\r\n"
    " \r\n"
    "<<< - >>>\r\n"
    " ";

namespace {

template <class T>
T* Make(TAboutForm* form, TWinControl* parent, const char* name, int x, int y, int width, int height) {
    return CreateDescribed<T>(form, parent, name, x, y, width, height);
}

// The form is passed as owner; the form's destructor deletes none of these components itself.
template <class T>
T* MakeNonVisual(TAboutForm* form, const char* name) {
    T* c = new T(form);
    c->BeginLoading();
    c->SetName(name);
    return c;
}

TLabel* MakeCentredLabel(TAboutForm* form, TWinControl* parent, const char* name, int x, int y, int width, int height) {
    TLabel* l = Make<TLabel>(form, parent, name, x, y, width, height);
    // With a fixed width the centring works across the whole given box, whatever the length of the
    // caption.
    l->SetAutoSize(false);
    l->SetAlignment(taCenter);
    return l;
}

}  // namespace

// Reads the registry anew on each call. A missing key, a value that cannot be read as a string and
// a raised Exception all end in the fallback, so callers need no handling of their own.
std::string WebAddress() {
    try {
        TRegistry reg(KEY_READ);
        reg.SetRootKey(HKEY_CURRENT_USER);
        std::string value;
        if (reg.OpenKeyReadOnly(kProgramKey) && reg.TryReadString(kWebAddressValue, value) == TRegRead::rrOk)
            return value;
    } catch (const Exception&) {}
    return kWebAddressFallback;
}

TAboutForm::TAboutForm(TComponent* owner) : TForm(owner) {
    BeginLoading();
    SetName("AboutForm");
    SetCaption("About");
    SetBorderStyle(bsDialog);
    // No system menu, so no close box: OK (or Enter) is the way out.
    SetBorderIcons(0);
    SetPosition(poScreenCenter);
    SetClientWidth(332);
    SetClientHeight(229);

    Image1 = Make<TImage>(this, this, "Image1", 93, 8, 140, 64);
    Image1->SetAutoSize(true);
    Image1->SetTransparent(true);
    Image1->Picture().LoadFromResourceName(MainInstance(), IDB_LOGO);

    AppLbl = MakeCentredLabel(this, this, "AppLbl", 39, 81, 250, 17);

    URLLbl = MakeCentredLabel(this, this, "URLLbl", 79, 176, 170, 17);
    URLLbl->Font().SetColor(clBlue);
    URLLbl->Font().SetStyle(fsUnderline);
    URLLbl->SetCursor(crHandPoint);
    URLLbl->SetShowHint(true);
    URLLbl->OnClick = [this](TComponent* s) { URLLblClick(s); };

    BitBtn1 = Make<TBitBtn>(this, this, "BitBtn1", 128, 201, 73, 24);
    BitBtn1->SetKind(bkOK);
    BitBtn1->SetTabStop(true);
    BitBtn1->OnClick = [this](TComponent* s) { BitBtn1Click(s); };

    Panel1 = Make<TPanel>(this, this, "Panel1", 72, 104, 185, 65);
    Panel1->SetBevelOuter(bvNone);
    Panel1->SetCaption("");

    // The panel is the parent, so its 65 pixels of height are the window through which the
    // 406-pixel label is seen.
    Credits = MakeCentredLabel(this, Panel1, "Credits", 8, 50, 169, 406);
    Credits->SetCaption(kCreditsText);

    GoToWeb = MakeNonVisual<TURLLaunch>(this, "GoToWeb");

    Timer1 = MakeNonVisual<TTimer>(this, "Timer1");
    Timer1->SetInterval(50);
    Timer1->OnTimer = [this](TComponent* s) { Timer1Timer(s); };

    OnCreate = [this](TComponent* s) { FormCreate(s); };
    FinishLoading();
}

// The comparison matters when AboutForm already names another box: that pointer must stay.
TAboutForm::~TAboutForm() {
    // The released box leaves no pointer behind.
    if (AboutForm == this) AboutForm = nullptr;
}

void TAboutForm::FormCreate(TComponent*) {
    AppLbl->SetCaption(std::string(kAppTitle) + " " + IntToStr(kVersionMajor) + "." + IntToStr(kVersionMinor) + " ");
    URLLbl->SetCaption(WebAddress());
    URLLbl->SetHint("ZEL Software online - click here!");
    SetCaption("About QD FTP");
}

void TAboutForm::URLLblClick(TComponent*) {
    // The address is read again here, so a registry change made while the box is open is followed
    // although the caption still shows the earlier one.
    GoToWeb->SetUrl(WebAddress());
    GoToWeb->OpenUrl();
}

void TAboutForm::BitBtn1Click(TComponent*) { Close(); }

void TAboutForm::Timer1Timer(TComponent*) {
    Credits->SetTop(Credits->Top() - 2);
    // From a top of 50, in steps of 2, the 206th tick reaches -362 and is the first to pass this
    // test, after about ten seconds.
    if (Credits->Top() >= -360) return;
    // The form's 50 ms make this the only pass: 40 is below 50.
    const int interval = int(Timer1->Interval()) - 10;
    if (interval < 50) {
        Timer1->SetInterval(0);
        Panel1->SetCaption("Thanks for using this software!");
    } else {
        Timer1->SetInterval(unsigned(interval));
    }
    // At 60 only the top 5 pixels of the label lie inside the panel, which leaves the closing line
    // uncovered.
    Credits->SetTop(60);
}

}  // namespace qd
