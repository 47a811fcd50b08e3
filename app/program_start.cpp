#include "app/program_start.h"

#include <shellapi.h>

namespace qd {

namespace {

TProgramStarter realStarter;
TProgramStarter* starter = &realStarter;

}  // namespace

void TProgramStarter::StartCommandLine(const std::string& commandLine) {
    WinExec(commandLine.c_str(), SW_RESTORE);
}

int TProgramStarter::ShellOpen(HWND owner, const std::string& file) {
    return static_cast<int>(reinterpret_cast<INT_PTR>(
        ShellExecuteA(owner, "open", file.c_str(), nullptr, "C:\\", SW_SHOW)));
}

TProgramStarter& ProgramStarter() { return *starter; }

void SetProgramStarter(TProgramStarter* s) { starter = s ? s : &realStarter; }

std::string NotepadCommand(const std::string& path) {
    return path.empty() ? "notepad " : "notepad \"" + path + "\"";
}

}  // namespace qd
