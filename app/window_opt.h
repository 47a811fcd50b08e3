// Window placement: the main window's bounds, maximized state and last
// host-information file, kept in the registry between runs.
#pragma once

#include <string>

namespace qd {

class TCustomForm;

// The placement lives under the program key, in the subkey named after the form.
class TWindowOpt {
public:
    TWindowOpt();

    int Left;
    int Top;
    int Height;
    int Width;
    bool Maximized;
    std::string Path;

    // Writes Max always; the bounds only when not maximized; Path only when
    // fileName is not empty and names neither drive A: nor B:. Raises the
    // registry's error when a value cannot be written.
    void SavePlacement(TCustomForm* form, const std::string& fileName);
    // True only when Max, Left, Top, Height and Width are integers and Path is
    // missing or a string.
    bool LoadPlacement(TCustomForm* form);
    // The bounds as read, without a check against the screen; then maximized.
    void ApplyPlacement(TCustomForm* form);
};

}  // namespace qd
