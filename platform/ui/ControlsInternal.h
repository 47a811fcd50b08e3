// Shared by the files of the control base only; nothing above it includes this.
#pragma once

#include "platform/ui/Controls.h"

namespace qd {

// The control of each window, for finding it by its window (Dispatch.cpp).
void RememberControlWindow(HWND wnd, TWinControl* control);
void ForgetControlWindow(HWND wnd, TWinControl* control);

// The mouse and keys of a running drag, which the source control sees first
// (Drag.cpp); true when the drag took the message.
bool DragMessage(TControl* control, TMessage& msg);

// Hands a mouse message of a window with a tooltip to the tooltip (Hints.cpp).
void RelayToTooltip(HWND wnd, UINT msg, WPARAM w, LPARAM l);

// The application-wide cursor and the screen's cursor table, through the
// application link (the system's cursors without one).
TCursor ScreenCursor();
HCURSOR ScreenCursors(TCursor cursor);

// A popup menu as a component, through the menu link.
TComponent* PopupMenuComponent(TPopupMenu* menu);

}  // namespace qd
