// Empty handlers of the main window whose work is not written yet. Whoever
// implements one in its own file deletes its line here.
#include "app/main_form.h"

namespace qd {

void TMainForm::AbortActExecute(TComponent*) {}
void TMainForm::FTPWorkBegin(TComponent*, TWorkMode, int64_t) {}
void TMainForm::FTPWork(TComponent*, TWorkMode, int64_t) {}
void TMainForm::FTPWorkEnd(TComponent*, TWorkMode) {}
void TMainForm::ListVDragDrop(TComponent*, TComponent*, int, int) {}
void TMainForm::ListVDragOver(TComponent*, TComponent*, int, int, TDragState, bool&) {}
void TMainForm::ShellTreeDragDrop(TComponent*, TComponent*, int, int) {}
void TMainForm::ShellTreeDragOver(TComponent*, TComponent*, int, int, TDragState, bool&) {}
void TMainForm::Send1Click(TComponent*) {}
void TMainForm::Download1Click(TComponent*) {}
void TMainForm::DownloadSelected() {}
bool TMainForm::CanUpload(const std::string&) { return false; }

}  // namespace qd
