// Message dialogs, message boxes, the open/save dialogs and the folder
// browser. Every one of them goes through the dialog responder when one is
// set, so tests can answer them without a window and see what was asked.
// The open/save dialogs and the folder browser leave the process's current
// folder where it was, with or without ofNoChangeDir.
#pragma once

#include <deque>

#include "platform/ui/Forms.h"

namespace qd {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4,
                         mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7, mbNoToAll = 1u << 8,
                         mbYesToAll = 1u << 9, mbHelp = 1u << 10;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// "Warning", "Error", "Information", "Confirm".
std::string MsgDlgTitle(TMsgDlgType type);
// "&Yes", "&No", "OK", "Cancel", "&Abort", ... in button order.
std::vector<std::string> MsgDlgButtonCaptions(TMsgDlgButtons buttons);

// A question box titled by its type with the named buttons; returns the
// pressed button's modal result (mrYes, mrNo, mrOk, ...), mrCancel when closed.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// Plain box: the text, titled with the application title, one OK button.
void ShowMessage(const std::string& text);

using TOpenOptions = unsigned;
constexpr TOpenOptions ofReadOnly = 1u << 0, ofOverwritePrompt = 1u << 1, ofHideReadOnly = 1u << 2,
                       ofNoChangeDir = 1u << 3, ofAllowMultiSelect = 1u << 4, ofPathMustExist = 1u << 5,
                       ofFileMustExist = 1u << 6, ofCreatePrompt = 1u << 7, ofNoReadOnlyReturn = 1u << 8,
                       ofEnableSizing = 1u << 9;

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}
    std::string ClassName() const override { return "TOpenDialog"; }
    // Pairs of description and pattern joined by "|": "All|*.*|Text|*.txt".
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& v) { filter_ = v; }
    int FilterIndex() const { return filterIndex_; }
    void SetFilterIndex(int v) { filterIndex_ = v; }
    const std::string& DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const std::string& v) { defaultExt_ = v; }
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& v) { fileName_ = v; }
    const std::string& InitialDir() const { return initialDir_; }
    void SetInitialDir(const std::string& v) { initialDir_ = v; }
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& v) { title_ = v; }
    TOpenOptions Options() const { return options_; }
    void SetOptions(TOpenOptions v) { options_ = v; }
    // True when the user chose a file; FileName then holds its full path.
    virtual bool Execute();

protected:
    bool Run(bool save);
    std::string filter_;
    int filterIndex_ = 1;
    std::string defaultExt_;
    std::string fileName_;
    std::string initialDir_;
    std::string title_;
    TOpenOptions options_ = ofHideReadOnly | ofEnableSizing;
};

class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
    std::string ClassName() const override { return "TSaveDialog"; }
    bool Execute() override;
};

// The shell's folder browser with a caption; only file-system folders can be
// chosen. True and the folder in directory when one was chosen.
bool SelectDirectory(const std::string& caption, const std::string& root, std::string& directory);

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
