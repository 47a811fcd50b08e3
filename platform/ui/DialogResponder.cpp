/*
 * Keeps the one process-wide responder that dialogs ask first, and a recorder that installs itself
 * over it and puts the previous one back at destruction.
 */
#include "platform/ui/DialogResponder.h"

namespace qd {

// Never destroyed: forms still alive at exit are freed after other statics.
static TDialogResponder& Responder() {
    static auto* r = new TDialogResponder;
    return *r;
}

void SetDialogResponder(TDialogResponder responder) { Responder() = std::move(responder); }
const TDialogResponder& DialogResponder() { return Responder(); }

TDialogRecorder::TDialogRecorder() : previous_(DialogResponder()) {
    // The lambda captures this, so nested recorders must end in reverse order.
    SetDialogResponder([this](const TDialogRequest& q) {
        requests.push_back(q);
        if (!replies.empty()) {
            TDialogReply r = replies.front();
            replies.pop_front();
            return r;
        }
        return Fallback;
    });
}

TDialogRecorder::~TDialogRecorder() { SetDialogResponder(previous_); }

}  // namespace qd
