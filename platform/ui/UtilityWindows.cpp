/*
 * Registers the window classes and runs hidden utility windows whose messages go to a callable.
 * AllocateHWnd registers the classes on first use, creates the window and keeps a heap copy of the
 * callable in its user data, where UtilityProc looks it up. DeallocateHWnd only destroys the
 * window; UtilityProc frees the callable when WM_NCDESTROY arrives.
 */
#include "platform/ui/Controls.h"

namespace qd {

const char* const kControlClass = "QDControl";
static const char* const kUtilityClass = "QDUtility";

HINSTANCE MainInstance() { return GetModuleHandleA(nullptr); }

static LRESULT CALLBACK UtilityProc(HWND wnd, UINT msg, WPARAM w, LPARAM l);

void RegisterWindowClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                              ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                              ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = TWinControl::OwnClassProc;
    wc.hInstance = MainInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    wc.lpszClassName = kControlClass;
    RegisterClassExA(&wc);

    WNDCLASSEXA uc{};
    uc.cbSize = sizeof(uc);
    uc.lpfnWndProc = UtilityProc;
    uc.hInstance = MainInstance();
    uc.lpszClassName = kUtilityClass;
    RegisterClassExA(&uc);
}

static LRESULT CALLBACK UtilityProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
    auto* method = reinterpret_cast<TWndMethod*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    // Messages sent while CreateWindowExA runs come before the callable is stored, so they get the
    // default handling, as does a window with an empty callable.
    if (!method || !*method) return DefWindowProcA(wnd, msg, w, l);
    TMessage m{msg, w, l, 0, wnd};
    // An exception must not unwind into the system code that called this procedure. Result stays 0
    // unless the callable had already set it.
    try {
        (*method)(m);
    } catch (...) {
        ApplicationHandleException(nullptr);
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
        delete method;
    }
    return m.Result;
}

HWND AllocateHWnd(TWndMethod method) {
    RegisterWindowClasses();
    HWND wnd = CreateWindowExA(WS_EX_TOOLWINDOW, kUtilityClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               MainInstance(), nullptr);
    if (!wnd) throw Exception("Cannot create a utility window");
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TWndMethod(std::move(method))));
    return wnd;
}

void DeallocateHWnd(HWND wnd) {
    // DestroyWindow works only on the thread that created the window.
    if (wnd) DestroyWindow(wnd);
}

}  // namespace qd
