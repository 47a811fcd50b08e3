// The program's own path and its command-line arguments, as the start-up
// steps read them. Tests replace both to play a start without a new process.
#pragma once

#include <string>
#include <vector>

namespace qd {

// Full path of the program file.
std::string ProgramFileName();
// Argument i (1 = the first after the program), "" beyond the last.
std::string ParamStr(int index);
int ParamCount();

// Replaces what the two report; an empty exeName restores the real path.
void SetProgramEnvironment(const std::string& exeName, const std::vector<std::string>& args);
void ResetProgramEnvironment();

}  // namespace qd
