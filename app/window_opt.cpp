/*
 * Carries a form's placement between the form, the fields and the current user's registry.
 * SavePlacement takes the bounds from the form, not from the fields; LoadPlacement fills the
 * fields, and ApplyPlacement copies them to the form.
 */
#include "app/window_opt.h"

#include "app/host_file.h"
#include "platform/rtl/Registry.h"
#include "platform/ui/Forms.h"

namespace qd {

namespace {

std::string PlacementKey(TCustomForm* form) { return std::string(kProgramKey) + "\\" + form->Name(); }

}  // namespace

// Starting values that hold until a load replaces them: a 1024 by 768 screen gives a width of 984
// and a height of 728.
TWindowOpt::TWindowOpt()
    : Left(20), Top(10), Height(Screen->Height() - 40), Width(Screen->Width() - 40), Maximized(false) {}

void TWindowOpt::SavePlacement(TCustomForm* form, const std::string& fileName) {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    // A key that cannot be opened surfaces as the first write's failure.
    reg.OpenKey(PlacementKey(form), true);
    Maximized = form->WindowState() == wsMaximized;
    reg.WriteInteger("Max", Maximized ? 1 : 0);
    // While the form is maximized, bounds stored by an earlier save stay as they are.
    if (!Maximized) {
        reg.WriteInteger("Left", form->Left());
        reg.WriteInteger("Top", form->Top());
        reg.WriteInteger("Height", form->Height());
        reg.WriteInteger("Width", form->Width());
    }
    if (!fileName.empty() && fileName.find("A:") == std::string::npos && fileName.find("B:") == std::string::npos)
        reg.WriteString("Path", fileName);
}

bool TWindowOpt::LoadPlacement(TCustomForm* form) {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(PlacementKey(form))) return false;
    int max = 0;
    if (reg.TryReadInteger("Max", max) != TRegRead::rrOk) return false;
    Maximized = max != 0;
    for (auto [name, field] : {std::pair{"Left", &Left}, {"Top", &Top}, {"Height", &Height}, {"Width", &Width}})
        if (reg.TryReadInteger(name, *field) != TRegRead::rrOk) return false;
    std::string path;
    switch (reg.TryReadString("Path", path)) {
    case TRegRead::rrOk: Path = path; break;
    // A missing Path is a normal result, because SavePlacement does not write one for every file
    // name.
    case TRegRead::rrMissing: Path.clear(); break;
    case TRegRead::rrWrongType: return false;
    }
    return true;
}

void TWindowOpt::ApplyPlacement(TCustomForm* form) {
    form->SetLeft(Left);
    form->SetTop(Top);
    form->SetHeight(Height);
    form->SetWidth(Width);
    // Comes after the bounds; a false flag leaves the window state alone.
    if (Maximized) form->SetWindowState(wsMaximized);
}

}  // namespace qd
