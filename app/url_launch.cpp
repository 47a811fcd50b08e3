/*
 * Passes an address of an accepted scheme to one process-wide opener, or to the shell while none
 * is set.
 */
#include "app/url_launch.h"

#include <windows.h>
#include <shellapi.h>

namespace qd {

namespace {
TUrlOpener urlOpener;
}  // namespace

void SetUrlOpener(TUrlOpener opener) { urlOpener = std::move(opener); }

bool TURLLaunch::OpenUrl() {
    const std::string lower = LowerCase(url_);
    bool allowed = false;
    // A search limited to position 0 is a prefix test.
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (lower.rfind(scheme, 0) == 0) allowed = true;
    if (!allowed || HasLineBreakOrNul(url_)) return false;
    if (urlOpener) return urlOpener(url_);
    auto rc = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", url_.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success as a value above 32.
    return rc > 32;
}

}  // namespace qd
