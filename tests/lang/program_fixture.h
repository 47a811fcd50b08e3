// One start of the program in the test process: its own program folder (the
// language file lies beside the program), the main window and the site
// dialog created as the program block creates them, a clean registry.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/about_form.h"
#include "app/main_form.h"
#include "app/newdir_form.h"
#include "app/program_env.h"
#include "app/secure_form.h"
#include "app/site_form.h"
#include "lang/IniLang.h"
#include "platform/ui/Dialogs.h"

namespace qd::test {

inline void CleanProgramRegistry() {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\ZEL");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\ZEL");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ".ftp");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "dodezufile");
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

inline std::string ThisExeFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\') + 1);
}

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CleanProgramRegistry();
        char tmp[MAX_PATH];
        GetTempPathA(MAX_PATH, tmp);
        progDir_ = std::string(tmp) + "QD Lang Test\\";
        CreateDirectoryA(progDir_.c_str(), nullptr);
        langFile_ = progDir_ + "Russian.loc";
        DeleteFileA(langFile_.c_str());
        RemoveDirectoryA(langFile_.c_str());
        CopyFileA((ThisExeFolder() + "ftpres.dll").c_str(), (progDir_ + "ftpres.dll").c_str(), FALSE);
    }

    void TearDown() override {
        StopProgram();
        DeleteFileA(langFile_.c_str());
        RemoveDirectoryA(langFile_.c_str());
        ResetProgramEnvironment();
        CleanProgramRegistry();
    }

    // Creates the forms (program block step P3); shown by ShowProgram.
    void StartProgram() {
        SetProgramEnvironment(progDir_ + "qdftp.exe", {});
        Application->SetMainForm(nullptr);
        Application->ResetTerminated();
        Application->CreateForm(MainForm);
        Application->CreateForm(NewDirForm);
        Application->CreateForm(SecureForm);
        Application->CreateForm(SiteForm);
        SiteForm->BindActions(MainForm->SaveAct, MainForm->LoadAct, MainForm->ConnectAct);
    }

    void ShowProgram() {
        MainForm->Show();
        Application->ProcessMessages();
    }

    void StopProgram() {
        if (MainForm && MainForm->Visible()) MainForm->Close();
        delete SiteForm;
        SiteForm = nullptr;
        delete SecureForm;
        SecureForm = nullptr;
        delete NewDirForm;
        NewDirForm = nullptr;
        delete MainForm;
        MainForm = nullptr;
        Application->ProcessMessages();  // a released about box goes here
        Application->SetMainForm(nullptr);
        Application->ResetTerminated();
        // The program keeps its file for the whole run; each test is a run.
        delete LanguageFile;
        LanguageFile = nullptr;
    }

    std::string progDir_;
    std::string langFile_;
};

}  // namespace qd::test
