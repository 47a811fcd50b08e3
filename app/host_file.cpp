#include "app/host_file.h"

#include "app/site_form.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Registry.h"

namespace qd {

namespace {

// The host a file without one gets: the local machine itself.
constexpr const char* kLoopbackName = "localhost";

bool IsProfileBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The reader drops the blanks round a value and one pair of enclosing quotes,
// so a password such as " pw" or "'pw'" would come back as another one. Such a
// text is written in double quotes, which the reader removes again; every
// other text is written as it is.
std::string ProfileText(const std::string& text) {
    if (text.empty()) return text;
    const bool blankEdge = IsProfileBlank(text.front()) || IsProfileBlank(text.back());
    const bool quoted =
        text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
    return blankEdge || quoted ? "\"" + text + "\"" : text;
}

}  // namespace

std::string DefaultHostPassword() {
    try {
        TRegistry reg(KEY_READ);
        reg.SetRootKey(HKEY_CURRENT_USER);
        std::string value;
        if (reg.OpenKeyReadOnly(kProgramKey) && reg.TryReadString(kDefaultHostPasswordValue, value) == TRegRead::rrOk)
            return value;
    } catch (const Exception&) {}
    return kDefaultHostPasswordFallback;
}

void ReadHostFile(TCustomIniFile& ini, TSiteForm& site, const std::string& defaultPassword) {
    site.HostEd->SetText(ini.ReadString("MAIN", "URL", kLoopbackName));
    site.LoginEd->SetText(ini.ReadString("MAIN", "login", "anonymous"));
    site.PortSpn->SetValue(ini.ReadInteger("MAIN", "port", 21));
    site.SavePassChk->SetChecked(ini.ReadBool("MAIN", "savepass", true));
    site.PassEd->SetText(site.SavePassChk->Checked() ? ini.ReadString("MAIN", "assword", defaultPassword) : "");
    site.DirEd->SetText(ini.ReadString("MAIN", "directory", ""));
    site.BinaryChk->SetChecked(ini.ReadBool("MAIN", "binarymode", true));

    site.UseProxyChk->SetChecked(ini.ReadBool("PROXY", "useproxy", false));
    site.PLoginChk->SetChecked(ini.ReadBool("PROXY", "usesocks", false));
    site.PSavePassChk->SetChecked(ini.ReadBool("PROXY", "savepass", false));
    const int type = ini.ReadInteger("PROXY", "type", -1);
    site.SocksTypeBox->SetItemIndex(type >= 0 && type <= 3 ? type : -1);
    site.ProxyEd->SetText(ini.ReadString("PROXY", "URL", ""));
    site.PLoginEd->SetText(ini.ReadString("PROXY", "login", ""));
    site.PPassEd->SetText(site.PSavePassChk->Checked() ? ini.ReadString("PROXY", "assword", "") : "");
    site.SPortSpn->SetValue(ini.ReadInteger("PROXY", "port", 0));

    site.ClearModifiedMarks();
}

void WriteHostFile(TCustomIniFile& ini, const TSiteForm& site) {
    ini.WriteString("APPLICATION", "name", "QD FTP");
    ini.WriteString("APPLICATION", "vendor", "ZEL");
    ini.WriteInteger("APPLICATION", "major_ver", 1);
    ini.WriteInteger("APPLICATION", "minor_ver", 5);

    ini.WriteString("MAIN", "alias", "untitled");
    ini.WriteString("MAIN", "URL", ProfileText(site.HostEd->GetText()));
    ini.WriteString("MAIN", "login", ProfileText(site.LoginEd->GetText()));
    // The file format keeps a saved password in plain text; the box is the user's choice.
    ini.WriteString("MAIN", "assword", site.SavePassChk->Checked() ? ProfileText(site.PassEd->GetText()) : "");
    ini.WriteInteger("MAIN", "port", site.PortSpn->Value());
    ini.WriteString("MAIN", "directory", ProfileText(site.DirEd->GetText()));
    ini.WriteBool("MAIN", "binarymode", site.BinaryChk->Checked());
    ini.WriteBool("MAIN", "savepass", site.SavePassChk->Checked());

    ini.WriteBool("PROXY", "useproxy", site.UseProxyChk->Checked());
    ini.WriteBool("PROXY", "usesocks", site.PLoginChk->Checked());
    ini.WriteBool("PROXY", "savepass", site.PSavePassChk->Checked());
    ini.WriteInteger("PROXY", "type", site.SocksTypeBox->ItemIndex());
    ini.WriteString("PROXY", "alias", "untitled");
    ini.WriteString("PROXY", "URL", ProfileText(site.ProxyEd->GetText()));
    ini.WriteString("PROXY", "login", ProfileText(site.PLoginEd->GetText()));
    ini.WriteString("PROXY", "assword", site.PSavePassChk->Checked() ? ProfileText(site.PPassEd->GetText()) : "");
    ini.WriteInteger("PROXY", "port", site.SPortSpn->Value());
}

}  // namespace qd
