#include "app/program_start.h"

#include <shellapi.h>

#include "platform/rtl/paths.h"
#include "platform/rtl/sysutils.h"

namespace qd {

namespace {

TProgramStarter realStarter;
TProgramStarter* starter = &realStarter;

std::string SystemFolder() {
    char buffer[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryA(buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) throw Exception("The Windows system folder is not known.");
    return std::string(buffer, n);
}

bool IsEnvironmentVariable(const std::string& name) { return GetEnvironmentVariableA(name.c_str(), nullptr, 0) > 0; }

// Replaced by the command processor unless the environment holds the name.
bool IsCommandProcessorVariable(const std::string& name) {
    for (const char* v : {"CD", "DATE", "TIME", "RANDOM", "ERRORLEVEL", "CMDEXTVERSION", "CMDCMDLINE",
                          "HIGHESTNUMANODENUMBER", "__CD__", "__APPDIR__"})
        if (SameText(name, v)) return true;
    return false;
}

bool IsBatchFile(const std::string& path) {
    const std::string ext = LowerCase(FileExtension(path));
    return ext == ".bat" || ext == ".cmd";
}

}  // namespace

void TProgramStarter::StartCommandLine(const std::string& commandLine) { WinExec(commandLine.c_str(), SW_RESTORE); }

int TProgramStarter::ShellOpen(HWND owner, const std::string& file) {
    return static_cast<int>(
        reinterpret_cast<INT_PTR>(ShellExecuteA(owner, "open", file.c_str(), nullptr, "C:\\", SW_SHOW)));
}

TProgramStarter& ProgramStarter() { return *starter; }

void SetProgramStarter(TProgramStarter* s) { starter = s ? s : &realStarter; }

bool StartsAsCommandLine(const std::string& command) { return command.find("notepad") != std::string::npos; }

std::string NotepadCommand(const std::string& path) {
    // The file name in lower case keeps the command one that names "notepad".
    const std::string notepad = "\"" + SystemFolder() + "\\notepad.exe\"";
    return path.empty() ? notepad : notepad + " \"" + path + "\"";
}

std::string VariableInStart(const std::string& path) {
    const bool batch = IsBatchFile(path);
    // A command line goes to the program as it is; only a batch file's
    // command processor expands it.
    const bool shell = !StartsAsCommandLine(path);
    // Both read a name between two percent signs with none between them;
    // trying every such pair finds all that either would replace.
    for (size_t open = path.find('%'); open != std::string::npos;) {
        const size_t close = path.find('%', open + 1);
        if (close == std::string::npos) break;
        const std::string name = path.substr(open + 1, close - open - 1);
        if (!name.empty() &&
            (((shell || batch) && IsEnvironmentVariable(name)) || (batch && IsCommandProcessorVariable(name))))
            return path.substr(open, close - open + 1);
        open = close;
    }
    return "";
}

}  // namespace qd
