// Empty handlers of the main window whose work is not written yet. Whoever
// implements one in its own file deletes its line here.
#include "app/main_form.h"

namespace qd {

void TMainForm::About1Click(TComponent*) {}
void TMainForm::Image1Click(TComponent*) {}

void TMainForm::PopupMenu1Popup(TComponent*) {}
void TMainForm::FTPPopUpPopup(TComponent*) {}
void TMainForm::ListVEdited(TComponent*, TListItem*, std::string&) {}
void TMainForm::ViewSrcLocalClick(TComponent*) {}
void TMainForm::Open1Click(TComponent*) {}
void TMainForm::Delete1Click(TComponent*) {}
void TMainForm::ViewSrcClick(TComponent*) {}
void TMainForm::ExecClick(TComponent*) {}
void TMainForm::Delete2Click(TComponent*) {}
void TMainForm::CreateDir1Click(TComponent*) {}
void TMainForm::Security1Click(TComponent*) {}

}  // namespace qd
