/*
 * Answers queries for the program's path and arguments, either from the running process or from
 * replacements held in two file-wide optionals. SetProgramEnvironment fills them and
 * ResetProgramEnvironment empties them.
 */
#include "app/program_env.h"

#include <windows.h>

#include <cstdlib>
#include <optional>

#include "platform/ui/Forms.h"

namespace qd {

namespace {

std::optional<std::string> exeOverride;
// An empty vector here still counts as a replacement and means a start without arguments; only an
// unset optional falls back to the real ones.
std::optional<std::vector<std::string>> argsOverride;

std::vector<std::string> RealArgs() {
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) args.emplace_back(__argv[i]);
    return args;
}

}  // namespace

std::string ProgramFileName() {
    if (exeOverride) return *exeOverride;
    return ModuleFileName();
}

std::string ParamStr(int index) {
    if (index == 0) return ProgramFileName();
    const std::vector<std::string> args = argsOverride ? *argsOverride : RealArgs();
    // Index 1 reads args[0]; a negative index gives an empty string too.
    return index >= 1 && index <= int(args.size()) ? args[size_t(index - 1)] : std::string();
}

int ParamCount() { return int(argsOverride ? argsOverride->size() : RealArgs().size()); }

void SetProgramEnvironment(const std::string& exeName, const std::vector<std::string>& args) {
    if (exeName.empty())
        exeOverride.reset();
    else
        exeOverride = exeName;
    argsOverride = args;
}

void ResetProgramEnvironment() {
    exeOverride.reset();
    argsOverride.reset();
}

}  // namespace qd
