/*
 * Runs one drag-and-drop at a time through the shared g_drag record. BeginDrag fills the record
 * and captures the mouse. DragMessage then reads the source control's messages, turns mouse moves
 * into enter, move and leave calls on the control under the cursor, and finishes through EndDrag.
 * EndDrag tells the target about a drop and the source about the end.
 */
#include "platform/ui/Controls.h"

#include <cstdlib>

#include "platform/ui/ControlsInternal.h"

namespace qd {

namespace {
// At most one of pending and active is set; both are false when no drag runs.
struct DragRun {
    TDragInfo info;
    bool pending = false;  // waiting for the mouse to move past the threshold
    bool active = false;
    POINT start{};
    int threshold = 0;
};
DragRun g_drag;
}  // namespace

const TDragInfo* CurrentDrag() { return g_drag.active ? &g_drag.info : nullptr; }

bool TControl::Dragging() const { return (g_drag.active || g_drag.pending) && g_drag.info.Source == this; }

void TControl::BeginDrag(bool immediate, int threshold) {
    if (g_drag.active || g_drag.pending) return;
    auto* self = dynamic_cast<TWinControl*>(this);
    if (!self || !self->HandleAllocated()) return;
    g_drag = DragRun{};
    g_drag.info.Source = this;
    GetCursorPos(&g_drag.start);
    // A negative threshold selects the system's own drag distance.
    g_drag.threshold = threshold >= 0 ? threshold : GetSystemMetrics(SM_CXDRAG);
    g_drag.pending = !immediate;
    g_drag.active = immediate;
    SetCapture(self->Handle());
    if (immediate) ::SetCursor(ScreenCursors(crNoDrop));
}

static TControl* ControlAtScreen(POINT pt) {
    HWND w = WindowFromPoint(pt);
    return TWinControl::FindControlOrParent(w);
}

static void DragMoveTo(POINT pt) {
    TControl* target = ControlAtScreen(pt);
    TControl* source = g_drag.info.Source;
    if (target != g_drag.info.Target) {
        if (TControl* old = g_drag.info.Target) {
            TPoint p = old->ScreenToClient({pt.x, pt.y});
            old->DragOver(source, p.X, p.Y, dsDragLeave);
        }
        g_drag.info.Target = target;
        // Cleared first, so that with no control under the cursor the no-drop cursor shows.
        g_drag.info.Accepted = false;
        if (target) {
            TPoint p = target->ScreenToClient({pt.x, pt.y});
            g_drag.info.Accepted = target->DragOver(source, p.X, p.Y, dsDragEnter);
        }
    } else if (target) {
        TPoint p = target->ScreenToClient({pt.x, pt.y});
        g_drag.info.Accepted = target->DragOver(source, p.X, p.Y, dsDragMove);
    }
    ::SetCursor(ScreenCursors(g_drag.info.Accepted ? crDrag : crNoDrop));
}

void TControl::EndDrag(bool drop) {
    if (!(g_drag.active || g_drag.pending) || g_drag.info.Source != this) return;
    DragRun run = g_drag;
    // The record is emptied before ReleaseCapture, which sends WM_CAPTURECHANGED at once;
    // DragMessage then finds no drag and does not end it a second time.
    g_drag = DragRun{};
    if (GetCapture()) ReleaseCapture();
    // A drag that never passed the threshold ends without any drag event.
    if (!run.active) return;
    POINT pt;
    GetCursorPos(&pt);
    TControl* target = run.info.Target;
    TPoint p = target ? target->ScreenToClient({pt.x, pt.y}) : TPoint{pt.x, pt.y};
    if (target && !drop) target->DragOver(this, p.X, p.Y, dsDragLeave);
    if (destroying_) return;
    bool dropped = drop && target && run.info.Accepted;
    if (dropped) target->DragDrop(this, p.X, p.Y);
    DoEndDrag(dropped ? target : nullptr, p.X, p.Y);
}

void TControl::DoEndDrag(TControl* target, int x, int y) {
    if (OnEndDrag) OnEndDrag(this, target, x, y);
}

bool DragMessage(TControl* control, TMessage& m) {
    if (!(g_drag.active || g_drag.pending) || g_drag.info.Source != control) return false;
    switch (m.Msg) {
    case WM_MOUSEMOVE: {
        POINT pt;
        GetCursorPos(&pt);
        // Either axis is enough: with threshold 5 and start (100, 100), a move to (104, 97) stays
        // pending and one to (105, 100) starts the drag.
        if (g_drag.pending &&
            (abs(pt.x - g_drag.start.x) >= g_drag.threshold || abs(pt.y - g_drag.start.y) >= g_drag.threshold)) {
            g_drag.pending = false;
            g_drag.active = true;
        }
        if (g_drag.active) {
            DragMoveTo(pt);
            return true;
        }
        break;
    }
    case WM_LBUTTONUP:
        if (g_drag.active) {
            control->EndDrag(true);
            return true;
        }
        // Still pending, so this was a plain click: the message is reported as unhandled and the
        // button-up keeps its normal effect.
        control->EndDrag(false);
        break;
    case WM_RBUTTONDOWN: control->EndDrag(false); return true;
    case WM_KEYDOWN:
        if (m.WParam == VK_ESCAPE) {
            control->EndDrag(false);
            return true;
        }
        break;
    case WM_CAPTURECHANGED:
        if (HWND(m.LParam) != m.Window) control->EndDrag(false);
        break;
    default: break;
    }
    return false;
}

bool TControl::DragOver(TComponent* source, int x, int y, TDragState state) {
    bool accept = false;
    if (OnDragOver) {
        // A handler that leaves accept alone accepts the drag; a control without a handler refuses
        // it.
        accept = true;
        OnDragOver(this, source, x, y, state, accept);
    }
    return accept;
}

void TControl::DragDrop(TComponent* source, int x, int y) {
    if (OnDragDrop) OnDragDrop(this, source, x, y);
}

}  // namespace qd
