// What a dialog of the library asks (message dialogs, message boxes, file
// dialogs, the folder browser) and the dialog responder, which every one of
// them asks first when it is set: tests answer them without a window there.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace qd {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4,
                         mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7, mbNoToAll = 1u << 8,
                         mbYesToAll = 1u << 9, mbHelp = 1u << 10;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

using TOpenOptions = unsigned;
constexpr TOpenOptions ofReadOnly = 1u << 0, ofOverwritePrompt = 1u << 1, ofHideReadOnly = 1u << 2,
                       ofNoChangeDir = 1u << 3, ofAllowMultiSelect = 1u << 4, ofPathMustExist = 1u << 5,
                       ofFileMustExist = 1u << 6, ofCreatePrompt = 1u << 7, ofNoReadOnlyReturn = 1u << 8,
                       ofEnableSizing = 1u << 9;

enum class TDialogKind { MessageDlg, ShowMessage, MessageBox, ErrorBox, OpenFile, SaveFile, BrowseFolder };

struct TDialogRequest {
    TDialogKind Kind = TDialogKind::MessageBox;
    std::string Text;   // message text; the folder browser's caption
    std::string Title;  // window title
    TMsgDlgType DlgType = mtCustom;
    TMsgDlgButtons Buttons = 0;
    std::vector<std::string> ButtonCaptions;
    UINT Flags = 0;  // MessageBox flags (MB_ICONERROR ...)
    // File dialogs
    std::string FileName, Filter, InitialDir, DefaultExt;
    TOpenOptions Options = 0;
};

struct TDialogReply {
    // MessageDlg/MessageBox: the modal result (mrYes, IDOK ...); 0 = the
    // dialog's default answer (first button / OK).
    int Result = 0;
    // File dialogs and the folder browser: chosen or cancelled, and the path.
    bool Accepted = false;
    std::string FileName;
};

using TDialogResponder = std::function<TDialogReply(const TDialogRequest& request)>;
// Set to answer dialogs without showing them; an empty function restores the real ones.
void SetDialogResponder(TDialogResponder responder);
const TDialogResponder& DialogResponder();

// Scoped responder for tests: records every request and answers from a
// queue of replies (then with Fallback).
class TDialogRecorder {
public:
    TDialogRecorder();
    ~TDialogRecorder();
    TDialogRecorder(const TDialogRecorder&) = delete;
    TDialogRecorder& operator=(const TDialogRecorder&) = delete;
    void Push(TDialogReply reply) { replies.push_back(std::move(reply)); }
    void PushResult(int result) { Push(TDialogReply{result, false, {}}); }
    void PushFile(const std::string& fileName) { Push(TDialogReply{0, true, fileName}); }
    void PushCancel() { Push(TDialogReply{mrCancel, false, {}}); }

    std::vector<TDialogRequest> requests;
    std::deque<TDialogReply> replies;
    TDialogReply Fallback{0, false, {}};

private:
    TDialogResponder previous_;
};

}  // namespace qd
