// The about box: the program line, the web address as a link, and credits
// that scroll up once and give way to a closing line. Built afresh by every
// about command and released when it closes.
#pragma once

#include <string>

#include "app/url_launch.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace qd {

// The maker's web address, opened by the about box's link and the main
// window's banner: a string under the program key, or the built-in address.
inline constexpr const char* kWebAddressValue = "WebAddress";
inline constexpr const char* kWebAddressFallback = "http://qdftp.example/";
std::string WebAddress();

// The credits text, line by line as the about box shows it.
extern const char* const kCreditsText;

class TAboutForm : public TForm {
public:
    explicit TAboutForm(TComponent* owner);
    ~TAboutForm() override;
    std::string ClassName() const override { return "TAboutForm"; }

    TImage* Image1;
    TLabel* AppLbl;
    TLabel* URLLbl;
    TBitBtn* BitBtn1;
    TPanel* Panel1;
    TLabel* Credits;
    TURLLaunch* GoToWeb;
    TTimer* Timer1;

    void FormCreate(TComponent* sender);
    void URLLblClick(TComponent* sender);
    void BitBtn1Click(TComponent* sender);
    void Timer1Timer(TComponent* sender);
};

// The box of the last about command while it exists, else nullptr.
extern TAboutForm* AboutForm;

}  // namespace qd
