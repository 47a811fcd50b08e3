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

// A command that names "notepad" anywhere (exact case) is started as a
// command line; any other is opened by the shell.
bool StartsAsCommandLine(const std::string& command);

// Notepad of the Windows system folder, by its full path and quoted, then the
// path in double quotes, so that a path with blanks opens that file; Notepad
// alone for an empty path. By name, the program search would look in the
// program's and the current folder first.
std::string NotepadCommand(const std::string& path);

// The "%NAME%" in path that starting the file would replace with the value of
// a variable, so that another file started; empty when there is none. The
// shell expands environment variables in the file it opens, and the command
// processor that runs a batch file expands them and its own (%CD%, %DATE%,
// ...) in the batch file's path.
std::string VariableInStart(const std::string& path);

}  // namespace qd
