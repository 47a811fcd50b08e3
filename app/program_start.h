// Starting the programs that view and run files. Tests put their own starter
// in place, so that they see what would be started without starting it.
#pragma once

#include <windows.h>

#include <string>

namespace qd {

class TProgramStarter {
public:
    virtual ~TProgramStarter() = default;
    // Starts a command line with its window shown restored (WinExec,
    // SW_RESTORE); the outcome is not reported.
    virtual void StartCommandLine(const std::string& commandLine);
    // The shell's "open" verb on file, working folder "C:\", shown normally;
    // returns ShellExecute's code (above 32 on success).
    virtual int ShellOpen(HWND owner, const std::string& file);
};

TProgramStarter& ProgramStarter();
// nullptr puts the real starter back.
void SetProgramStarter(TProgramStarter* starter);

// "notepad " and the path in double quotes, so that a path with blanks opens
// that file; the bare "notepad " for an empty path (Notepad without a file).
std::string NotepadCommand(const std::string& path);

}  // namespace qd
