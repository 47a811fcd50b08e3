// A Russian language file in code page 1251 under a Russian locale: the
// texts reach the standard controls as the right Unicode characters. Each
// control is read back with the wide API. Screenshots of the main window and
// the site dialog are saved beside the test (lang_cyrillic_*.bmp).
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "platform/ui/ListView.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/lang/program_fixture.h"

namespace qd::test {
namespace {

// The first call, given no buffer, returns the number of bytes needed, and the second fills a
// string of exactly that size. The length is passed explicitly, so no terminating zero is counted
// or written. Empty input gives an empty string.
std::string ToCodePage(const std::wstring& w, UINT codePage) {
    int n = WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Texts longer than 1023 characters are cut. The zeroed buffer makes a failed read come back as an
// empty string.
std::wstring WindowText(HWND wnd) {
    wchar_t buf[1024] = {};
    GetWindowTextW(wnd, buf, 1024);
    return buf;
}

// Looks through the tooltip windows of the calling thread for a tool whose hwnd and uId are both
// the control's own handle. It finds nothing for controls created on another thread. The result is
// empty when no tooltip holds a text for the control.
std::wstring TooltipText(HWND tool) {
    struct Find {
        HWND tool;
        std::wstring text;
    } find{tool, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND wnd, LPARAM l) -> BOOL {
            auto* f = reinterpret_cast<Find*>(l);
            wchar_t cls[64] = {};
            GetClassNameW(wnd, cls, 64);
            if (std::wstring(cls) != TOOLTIPS_CLASSW) return TRUE;
            wchar_t buf[1024] = {};
            TOOLINFOW ti{};
            // The V2 size stops before the trailing lpReserved field, because common controls
            // older than version 6 reject the longer structure.
            ti.cbSize = TTTOOLINFOW_V2_SIZE;
            ti.hwnd = f->tool;
            ti.uId = reinterpret_cast<UINT_PTR>(f->tool);
            ti.lpszText = buf;
            SendMessageW(wnd, TTM_GETTEXTW, 1024, LPARAM(&ti));
            if (buf[0]) f->text = buf;
            // TRUE continues the enumeration, so the search ends at the first tooltip window that
            // has a text.
            return f->text.empty();
        },
        LPARAM(&find));
    return find.text;
}

// A column that does not exist leaves the zeroed buffer as it is, so the caller compares against
// an empty string.
std::wstring ColumnText(HWND list, int index) {
    wchar_t buf[256] = {};
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT;
    c.pszText = buf;
    c.cchTextMax = 256;
    SendMessageW(list, LVM_GETCOLUMNW, WPARAM(index), LPARAM(&c));
    return buf;
}

// CB_GETLBTEXT takes no buffer size, so the item must fit in 255 characters and the terminator.
std::wstring ComboText(HWND box, int index) {
    wchar_t buf[256] = {};
    SendMessageW(box, CB_GETLBTEXT, WPARAM(index), LPARAM(buf));
    return buf;
}

// The window as it is on the screen, as a 24-bit BMP file.
void SaveScreenshot(HWND wnd, const std::string& path) {
    // These are screen coordinates, and the pixels are later copied from the screen itself. The
    // window must therefore be visible, and whatever covers it ends up in the picture.
    RECT r;
    GetWindowRect(wnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A positive height makes the bitmap bottom-up, the row order of a BMP file, so the bits can
    // be appended unchanged.
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GDI may batch the copy. It has to be finished before the bits are read directly from memory.
    GdiFlush();
    // Each row is padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const DWORD stride = DWORD((w * 3 + 3) & ~3);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + stride * DWORD(h);
    std::string file(reinterpret_cast<const char*>(&fh), sizeof fh);
    file.append(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
    file.append(static_cast<const char*>(bits), stride * DWORD(h));
    WriteBytes(path, file);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// Pumps messages five times with pauses between, so that work arriving after the first round, such
// as repainting, is also handled.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        Application->ProcessMessages();
        Sleep(50);
    }
}

using CyrillicTest = ProgramFixture;

TEST_F(CyrillicTest, Code1251FileShowsCyrillicInTheControls) {
    // The language file is written in code page 1251, so the test stops before starting the
    // program unless that is the ANSI code page of the process too.
    ASSERT_EQ(GetACP(), 1251u) << "run under a Russian locale: LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8";
    struct Entry {
        const char* key;
        std::wstring text;
    };
    // The column check reads entries 3 to 7 as main[3 + i]. The five columns must stay together,
    // in order and at that place.
    const std::vector<Entry> main = {
        {"MainForm.ConnectAct.Caption", L"Соединить"},
        {"MainForm.ConnectBtn.Hint", L"Соединиться с сервером"},
        {"MainForm.Memo1.lines[0]", L"Журнал начат >>"},
        {"MainForm.ListV.Columns[0].Caption", L"Имя файла"},
        {"MainForm.ListV.Columns[1].Caption", L"Размер"},
        {"MainForm.ListV.Columns[2].Caption", L"Дата"},
        {"MainForm.ListV.Columns[3].Caption", L"Время"},
        {"MainForm.ListV.Columns[4].Caption", L"Атрибуты"},
        {"MainForm.N6.Caption", L"&Справка"},
        {"MainForm.S_NOFILES.Caption", L"Файлы не выбраны"},
    };
    const std::vector<Entry> site = {
        {"SiteForm.Caption", L"Сервер FTP"},
        {"SiteForm.FTPGrp.Caption", L"Основные настройки"},
        {"SiteForm.HostLbl.Caption", L"Адрес"},
        {"SiteForm.UseProxyChk.Caption", L"Через прокси"},
        {"SiteForm.SocksTypeBox.items[0]", L"Без прокси"},
        {"SiteForm.CloseBtn.Caption", L"&Закрыть"},
    };
    std::wstring file = L"[MainForm]\r\n";
    // The keys are plain ASCII, so widening them char by char is enough.
    for (auto& e : main) file += std::wstring(e.key, e.key + strlen(e.key)) + L"=" + e.text + L"\r\n";
    file += L"[SiteForm]\r\n";
    for (auto& e : site) file += std::wstring(e.key, e.key + strlen(e.key)) + L"=" + e.text + L"\r\n";
    WriteBytes(langFile_, ToCodePage(file, 1251));

    StartProgram();
    // The hint is read back from a tooltip window, so showing it is switched on before the first
    // show.
    MainForm->ConnectBtn->SetShowHint(true);
    ShowProgram();
    ASSERT_NE(LanguageFile, nullptr);

    EXPECT_EQ(WindowText(MainForm->ConnectBtn->Handle()), L"Соединить");
    EXPECT_EQ(TooltipText(MainForm->ConnectBtn->Handle()), L"Соединиться с сервером");
    const std::wstring log = WindowText(MainForm->Memo1->Handle());
    // Only the first line is compared. Without a line break find returns npos, and substr then
    // yields the whole text.
    EXPECT_EQ(log.substr(0, log.find(L'\r')), L"Журнал начат >>");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ColumnText(MainForm->ListV->Handle(), i), main[size_t(3 + i)].text) << i;
    wchar_t menu[64] = {};
    HMENU bar = GetMenu(MainForm->Handle());
    // The help menu is taken as the last item of the bar, by position. The text keeps its
    // ampersand.
    GetMenuStringW(bar, GetMenuItemCount(bar) - 1, menu, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(menu), L"&Справка");
    EXPECT_EQ(WindowText(MainForm->S_NOFILES->Handle()), L"Файлы не выбраны");

    SiteForm->Show();
    Settle();
    EXPECT_EQ(WindowText(SiteForm->Handle()), L"Сервер FTP");
    EXPECT_EQ(WindowText(SiteForm->FTPGrp->Handle()), L"Основные настройки");
    EXPECT_EQ(WindowText(SiteForm->HostLbl->Handle()), L"Адрес");
    EXPECT_EQ(WindowText(SiteForm->UseProxyChk->Handle()), L"Через прокси");
    EXPECT_EQ(ComboText(SiteForm->SocksTypeBox->Handle(), 0), L"Без прокси");
    EXPECT_EQ(WindowText(SiteForm->CloseBtn->Handle()), L"&Закрыть");

    // Taken before the mnemonic is tried, since that closes the dialog.
    SaveScreenshot(SiteForm->Handle(), "lang_cyrillic_site.bmp");
    // Alt with the lower-case letter of a Cyrillic mnemonic clicks its button.
    EXPECT_TRUE(SiteForm->DialogChar(ToCodePage(L"з", 1251)[0]));
    EXPECT_FALSE(SiteForm->Visible());
    // Gives the main window time to repaint where the dialog was, before the screen is copied.
    Settle();
    SaveScreenshot(MainForm->Handle(), "lang_cyrillic_main.bmp");
}

}  // namespace
}  // namespace qd::test
