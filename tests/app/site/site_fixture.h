// Shared set-up of the site tests: a main window and a site dialog made
// fresh for each test, every dialog answered by a recorder, and a private
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/main_form.h"
#include "app/site_form.h"
#include "platform/ui/Dialogs.h"
#include "tests/app/remote_rows.h"

namespace qd {

struct MainFormTestAccess {
    static std::string& HostFileName(TMainForm& f) { return f.HostFileName; }
    static TStringList* TempFiles(TMainForm& f) { return f.TempFiles; }
};

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs fn from the message loop of a modal dialog that is about to start.
inline void RunSoon(std::function<void()> fn) {
    static std::function<void()> pending;
    pending = std::move(fn);
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        try {
            auto f = std::move(pending);
            f();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception in a timer: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "exception in a timer";
        }
    });
}

class SiteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmp[MAX_PATH];
        GetTempPathA(MAX_PATH, tmp);
        dir_ = std::string(tmp) + "qdsite" + std::to_string(GetCurrentProcessId()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        for (char& c : dir_)
            if (c == '/') c = '_';
        CreateDirectoryA(dir_.c_str(), nullptr);
        main_ = CreateFormInstance<TMainForm>(nullptr, &MainForm);
        site_ = CreateFormInstance<TSiteForm>(nullptr, &SiteForm);
        site_->BindActions(main_->SaveAct, main_->LoadAct, main_->ConnectAct);
    }

    void TearDown() override {
        delete site_;
        SiteForm = nullptr;
        delete main_;
        MainForm = nullptr;
        Screen->SetCursor(crDefault);
    }

    std::string Path(const std::string& name) const { return dir_ + name; }
    std::string& HostFileName() { return MainFormTestAccess::HostFileName(*main_); }
    const std::string& CurrentDir() { return main_->Session().CurrentDir(); }
    std::vector<std::string> Names() { return test::ShownNames(main_->ListV); }
    // Puts entries in the list as a refresh would.
    void ShowListing(std::vector<TRemoteEntry> entries) { main_->Session().ReplaceListing(std::move(entries)); }

    // Types into an edit as a user would, so that its modified mark is set.
    static void TypeInto(TCustomEdit* edit, const std::string& text) {
        SendMessageA(edit->Handle(), EM_SETSEL, 0, -1);
        SendMessageA(edit->Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    }

    TDialogRecorder dialogs;
    TMainForm* main_ = nullptr;
    TSiteForm* site_ = nullptr;
    std::string dir_;
};

}  // namespace qd
