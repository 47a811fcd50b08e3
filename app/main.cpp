// The program block of qdftp.exe.
#include <windows.h>

#include "app/main_form.h"
#include "app/newdir_form.h"
#include "app/secure_form.h"
#include "app/site_form.h"

using namespace qd;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        Application->Initialize();
        Application->SetTitle(kAppTitle);
        Application->CreateForm(MainForm);
        Application->CreateForm(NewDirForm);
        Application->CreateForm(SecureForm);
        Application->CreateForm(SiteForm);
        // Needs both forms: the site dialog is handed actions that belong to the main window, so
        // this follows their creation and precedes the message loop.
        SiteForm->BindActions(MainForm->SaveAct, MainForm->LoadAct, MainForm->ConnectAct);
        Application->Run();
    } catch (...) {
        // Startup failures end here too, and the exit code stays 0.
        Application->HandleException(nullptr);
    }
    return 0;
}
