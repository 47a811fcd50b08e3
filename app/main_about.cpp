// The main window's about command and banner.
#include "app/about_form.h"
#include "app/main_form.h"

namespace qd {

void TMainForm::About1Click(TComponent*) {
    // A fresh box each time, so the credits scroll from the start.
    TAboutForm* box = CreateFormInstance(Application, &AboutForm);
    try {
        box->ShowModal();
    } catch (...) {
        box->Release();
        throw;
    }
    box->Release();
}

void TMainForm::Image1Click(TComponent*) {
    GoToWeb->SetUrl(WebAddress());
    GoToWeb->OpenUrl();
}

}  // namespace qd
