// Message dialogs, the open/save dialogs and the folder browser. Every one
// of them goes through the dialog responder when one is set, so tests can
// answer them without a window and see what was asked. The open/save dialogs
// and the folder browser leave the process's current folder where it was,
// with or without ofNoChangeDir.
#pragma once

#include "platform/ui/DialogResponder.h"

namespace qd {

// "Warning", "Error", "Information", "Confirm".
std::string MsgDlgTitle(TMsgDlgType type);
// "&Yes", "&No", "OK", "Cancel", "&Abort", ... in button order.
std::vector<std::string> MsgDlgButtonCaptions(TMsgDlgButtons buttons);

// A question box titled by its type with the named buttons; returns the
// pressed button's modal result (mrYes, mrNo, mrOk, ...), mrCancel when closed.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// Plain box: the text, titled with the application title, one OK button.
void ShowMessage(const std::string& text);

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

}  // namespace qd
