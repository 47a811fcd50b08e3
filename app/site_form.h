// The site dialog: one FTP site's settings, edited by the user and by host
// files; a connect takes them as they stand (Settings).
#pragma once

#include "app/site_settings.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Spin.h"
#include "platform/ui/StdCtrls.h"

namespace qd {

class TAction;

class TSiteForm : public TForm {
public:
    explicit TSiteForm(TComponent* owner);
    std::string ClassName() const override { return "TSiteForm"; }

    TBevel* Bevel1;
    TButton* SaveBtn;
    TButton* LoadBtn;
    TButton* CloseBtn;
    TButton* Button1;
    TGroupBox* FTPGrp;
    TLabel* HostLbl;
    TLabel* PortLbl;
    TLabel* LoginLbl;
    TLabel* PassLbl;
    TLabel* IniDirLbl;
    TEdit* HostEd;
    TSpinEdit* PortSpn;
    TEdit* LoginEd;
    TEdit* PassEd;
    TCheckBox* SavePassChk;
    TCheckBox* BinaryChk;
    TEdit* DirEd;
    TGroupBox* ProxyGrp;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* SocksTypeLbl;
    TLabel* PPortLbl;
    TCheckBox* UseProxyChk;
    TEdit* ProxyEd;
    TComboBox* SocksTypeBox;
    TEdit* PLoginEd;
    TEdit* PPassEd;
    TCheckBox* PSavePassChk;
    TCheckBox* PLoginChk;
    TSpinEdit* SPortSpn;

    // The buttons that run the main window's commands.
    void BindActions(TAction* save, TAction* load, TAction* connect);

    void CloseBtnClick(TComponent* sender);

    // Told when the user closes the dialog (Close, Esc, the close box),
    // before it closes.
    TNotifyEvent OnUserClose;

    // Clears the modified mark of every edit of the dialog.
    void ClearModifiedMarks();

    // The settings as the controls show them now.
    TSiteSettings Settings() const;

protected:
    void WndProc(TMessage& msg) override;
};

extern TSiteForm* SiteForm;

}  // namespace qd
