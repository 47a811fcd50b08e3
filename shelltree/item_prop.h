// The Windows shell's context menu for shell items, and its commands run
// without a menu: properties, the default command or a named verb.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <string>

namespace qd {

enum TItemMenuMode : uint8_t { imm_ContextMenu, imm_Properties, imm_DefaultVerb, imm_Verb };

// Items by Path (its last component may hold "*" and "?") when Pidls[0] is
// null, else Count lists relative to Folder with their Attributes (only
// SFGAO_HASPROPSHEET is read). Pidls stay the caller's. False when the items
// do not resolve or the command fails; a dismissed menu is true.
bool InvokeItemMenu(const std::string& Path, IShellFolder* Folder, LPCITEMIDLIST* Pidls, uint32_t Attributes,
                    TItemMenuMode Mode, const std::string& Verb, HWND Owner, POINT Pos, int Count);
// The context menu of the items, at Pos in screen coordinates.
bool InvokeItemMenuForPidls(IShellFolder* Folder, LPCITEMIDLIST* Pidls, uint32_t Attributes, HWND Owner, POINT Pos,
                            int Count);
bool HasWildcards(const std::string& Name);

}  // namespace qd
