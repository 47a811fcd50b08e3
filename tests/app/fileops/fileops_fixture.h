// Shared set-up of the file-operation tests: the main window with its site,
// new-directory and permissions dialogs, a starter that records instead of
// starting programs, and helpers that use the window as a user does (popup
// menus, in-place editing).
#pragma once

#include "tests/app/site/site_fixture.h"

#include <functional>
#include <string>
#include <vector>

#include "app/newdir_form.h"
#include "app/program_start.h"
#include "app/secure_form.h"
#include "platform/rtl/paths.h"
#include "platform/ui/Menus.h"

namespace qd {

struct RecordingStarter : TProgramStarter {
    std::vector<std::string> commandLines;
    std::vector<std::string> opened;
    int shellCode = 42;
    void StartCommandLine(const std::string& commandLine) override { commandLines.push_back(commandLine); }
    int ShellOpen(HWND, const std::string& file) override {
        opened.push_back(file);
        return shellCode;
    }
};

inline void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

inline std::string UserTemp() {
    char buffer[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    return std::string(buffer, n);
}

// Where the window puts the copies it views and runs, made if missing.
inline std::string TemporaryCopies() {
    const std::string folder = UserTemp() + "QD FTP\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Notepad of the Windows system folder, in double quotes.
inline std::string SystemNotepad() {
    char buffer[MAX_PATH + 1];
    UINT n = GetSystemDirectoryA(buffer, sizeof buffer);
    return "\"" + std::string(buffer, n) + "\\notepad.exe\"";
}

// The program the tests plant and serve as a program: it notes its own path
// and command line in a file beside it named as it is with ".ran" added.
inline std::string MarkerProgram() {
    char self[MAX_PATH];
    std::string path(self, GetModuleFileNameA(nullptr, self, sizeof self));
    return path.substr(0, path.rfind('\\') + 1) + "start_marker.exe";
}

class FileOpsTest : public SiteWindowTest {
protected:
    void SetUp() override {
        SiteWindowTest::SetUp();
        newDir_ = CreateFormInstance<TNewDirForm>(nullptr, &NewDirForm);
        secure_ = CreateFormInstance<TSecureForm>(nullptr, &SecureForm);
        SetProgramStarter(&starter);
    }

    void TearDown() override {
        SetPopupResponder(nullptr);
        SetProgramStarter(nullptr);
        if (main_ && main_->FTP && main_->FTP->IsConnected()) main_->FTP->CloseConnection();
        delete secure_;
        SecureForm = nullptr;
        delete newDir_;
        NewDirForm = nullptr;
        SiteWindowTest::TearDown();
    }

    // Adds a row below those the list shows; returns its row.
    int AddItem(const std::string& name, int image, const std::string& attributes) {
        std::vector<TRemoteEntry> entries = main_->Session().Entries();
        entries.push_back(test::Entry(name, image, attributes));
        ShowListing(entries);
        return int(entries.size()) - 1;
    }

    // The row of that name, -1 for none.
    int Find(const std::string& name) { return test::RowNamed(main_->ListV, name); }

    void Select(const std::vector<std::string>& names) { ASSERT_TRUE(test::SelectNamed(main_->ListV, names)); }

    // Opens control's popup menu as the context-menu key does, and chooses
    // the item named choose (nothing when empty). Returns the names of the
    // items the menu shows.
    std::vector<std::string> Popup(TWinControl* control, const std::string& choose, LPARAM where = -1) {
        std::vector<std::string> shown;
        SetPopupResponder([&](TPopupMenu* menu, int, int) -> TMenuItem* {
            TMenuItem* chosen = nullptr;
            for (int i = 0; i < menu->Items()->Count(); ++i) {
                TMenuItem* item = menu->Items()->Items(i);
                if (item->Visible()) shown.push_back(item->Name());
                if (item->Name() == choose) chosen = item;
            }
            return chosen;
        });
        SendMessageA(control->Handle(), WM_CONTEXTMENU, WPARAM(control->Handle()), where);
        SetPopupResponder(nullptr);
        return shown;
    }

    // Edits a row's caption in place and ends with Enter, or with Esc.
    void EditCaption(int row, const std::string& text, bool cancel = false) {
        main_->ListV->SetFocus();
        HWND edit = reinterpret_cast<HWND>(SendMessageA(main_->ListV->Handle(), LVM_EDITLABELA, WPARAM(row), 0));
        ASSERT_NE(edit, nullptr);
        SetWindowTextA(edit, text.c_str());
        SendMessageA(edit, WM_KEYDOWN, cancel ? VK_ESCAPE : VK_RETURN, 0);
        Pump();
    }

    // The boxes of the permissions dialog, owner first, as "rwxr-x---".
    std::string Boxes() {
        TCheckBox* boxes[9] = {secure_->OReadChk, secure_->OWriteChk, secure_->OExecChk,
                               secure_->GReadChk, secure_->GWriteChk, secure_->GExecChk,
                               secure_->AReadChk, secure_->AWriteChk, secure_->AExecChk};
        std::string s;
        for (int i = 0; i < 9; ++i) s += boxes[i]->Checked() ? "rwx"[i % 3] : '-';
        return s;
    }

    // Runs the permissions command with the dialog answered: seen gets the
    // boxes as the dialog opened, then tick sets them and button ends it.
    void ChangePermissions(std::string& seen, const std::function<void()>& tick, TButton* button) {
        RunSoon([&, tick, button] {
            seen = Boxes();
            if (tick) tick();
            SendMessageA(button->Handle(), BM_CLICK, 0, 0);
        });
        main_->Security1Click(nullptr);
    }

    RecordingStarter starter;
    TNewDirForm* newDir_ = nullptr;
    TSecureForm* secure_ = nullptr;
};

}  // namespace qd
