// Temporary folders on C: and on Z: (Wine's view of the Linux root), the
// shell allocator and the desktop folder, for the shell tree tests.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shelltree/shell_utils.h"

namespace qd {

// Works depth first, because RemoveDirectory removes only empty folders. Failures are not
// reported, and a folder that does not exist is simply passed over.
inline void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            // Following these two entries would recurse into the same folder again and into its
            // parent.
            if (n == "." || n == "..") continue;
            std::string p = dir + "\\" + n;
            // A read-only file cannot be deleted, so the attributes are reset first. The folder
            // test below uses the attributes read by the search, which this call does not change.
            SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(p);
            else
                DeleteFileA(p.c_str());
        } while (FindNextFileA(h, &fd));
        // Closed before the folder is removed, since an open search handle can keep the folder in
        // use.
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

// A folder that answers GetDisplayNameOf and CompareIDs from a script, to
// reach every form of the name record and every comparison answer.
class ScriptedFolder : public IShellFolder {
public:
    struct Answer {
        UINT type;
        const char* text;  // null: a wide answer without text
    };
    Answer normal{STRRET_WSTR, nullptr};
    Answer parsing{STRRET_WSTR, nullptr};
    int calls = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Constant counts, so that a reference holder's Release never destroys an object that the test
    // itself owns.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, IBindCtx*, LPWSTR, ULONG*, LPITEMIDLIST*, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumObjects(HWND, SHCONTF, IEnumIDList**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BindToObject(LPCITEMIDLIST, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT compareAnswer = E_NOTIMPL;
    // Starts at -1 to tell "never called" from a comparison by column 0.
    LPARAM lastColumn = -1;
    HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM column, LPCITEMIDLIST, LPCITEMIDLIST) override {
        lastColumn = column;
        return compareAnswer;
    }
    HRESULT STDMETHODCALLTYPE CreateViewObject(HWND, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT, LPCITEMIDLIST*, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT, LPCITEMIDLIST*, REFIID, UINT*, void**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayNameOf(LPCITEMIDLIST, SHGDNF flags, STRRET* sr) override {
        ++calls;
        // The parsing bit alone selects the script; other flags make no difference.
        const Answer& a = (flags & SHGDN_FORPARSING) ? parsing : normal;
        sr->uType = a.type;
        if (a.type == STRRET_CSTR) {
            // This form needs a text: a null one may be used only with the wide or offset form.
            strcpy(sr->cStr, a.text);
        } else if (a.type == STRRET_OFFSET) {
            // Offset 2 skips the size field: in an item of the bytes 4, 0, 'x', 'y' it points at
            // 'x'. The scripted text is not copied here and only decides between success and
            // failure.
            sr->uOffset = 2;  // the item's data bytes hold the text
        } else if (a.text) {
            size_t n = strlen(a.text) + 1;
            // Whoever receives a wide answer frees it with the task allocator, so the text must
            // come from there. The length includes the closing zero.
            sr->pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(wchar_t)));
            for (size_t i = 0; i < n; ++i) sr->pOleStr[i] = wchar_t(a.text[i]);
        }
        return a.text ? S_OK : E_FAIL;
    }
    int renames = 0;
    std::wstring lastName;
    HRESULT STDMETHODCALLTYPE SetNameOf(HWND, LPCITEMIDLIST, LPCOLESTR name, SHGDNF, LPITEMIDLIST*) override {
        ++renames;
        // A wstring cannot be built from a null pointer, so a null name is recorded as a marker
        // text.
        lastName = name ? name : L"(null)";
        return E_NOTIMPL;
    }
};

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        ASSERT_EQ(SHGetMalloc(malloc_.Put()), S_OK);
        ASSERT_EQ(SHGetDesktopFolder(desktop_.Put()), S_OK);
        // The process identifier keeps parallel runs apart and the serial keeps tests of one run
        // apart, as in "qdst-1234-1" and "qdst-1234-2".
        static int serial = 0;
        std::string tag = "qdst-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        tempC_ = "C:\\" + tag;
        tempZ_ = "Z:\\tmp\\" + tag;
        MakeDir(tempC_);
        MakeDir(tempZ_);
    }
    void TearDown() override {
        RemoveTree(tempC_);
        RemoveTree(tempZ_);
        // Both shell references must be released before CoUninitialize, because their objects may
        // not be used after it.
        desktop_.Reset();
        malloc_.Reset();
        CoUninitialize();
    }

    const std::string& TempC() const { return tempC_; }
    const std::string& TempZ() const { return tempZ_; }
    IMalloc* Malloc() const { return malloc_.Get(); }
    IShellFolder* Desktop() const { return desktop_.Get(); }

    static void MakeDir(const std::string& p) { CreateDirectoryA(p.c_str(), nullptr); }
    static void MakeFile(const std::string& p, const std::string& data) {
        HANDLE h = CreateFileA(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A failed ASSERT leaves only this function: the test is marked as failed, but the caller
        // carries on.
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
        DWORD n = 0;
        WriteFile(h, data.data(), DWORD(data.size()), &n, nullptr);
        CloseHandle(h);
    }

    // Absolute list of a path, from the desktop; null when it does not parse.
    LPITEMIDLIST Parse(const std::string& path) const {
        // Widens byte by byte, which is right only for ASCII paths.
        std::wstring w(path.begin(), path.end());
        LPITEMIDLIST list = nullptr;
        if (desktop_->ParseDisplayName(nullptr, nullptr, w.data(), nullptr, &list, nullptr) != S_OK) return nullptr;
        return list;
    }
    static std::string PathOf(LPCITEMIDLIST list) { return PidlToPath(list); }
    // The i-th item of a list, read as a list that starts there.
    static LPCITEMIDLIST ItemAt(LPCITEMIDLIST list, int i) {
        const BYTE* p = reinterpret_cast<const BYTE*>(list);
        // Each item begins with its own size in bytes, so adding it leads to the next. At the end
        // of the list the size is 0, and a larger i stays on the terminator.
        for (int k = 0; k < i; ++k) p += reinterpret_cast<const SHITEMID*>(p)->cb;
        return reinterpret_cast<LPCITEMIDLIST>(p);
    }

private:
    TComRef<IMalloc> malloc_;
    TComRef<IShellFolder> desktop_;
    std::string tempC_, tempZ_;
};

}  // namespace qd
