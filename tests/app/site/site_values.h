// Every value of the site dialog at once, to set and compare in one step.
#pragma once

#include <ostream>
#include <string>

#include "app/site_form.h"

namespace qd {

// Moves the fifteen settings of a site dialog between its controls and one plain value, so that a
// test can set or compare them in a single step. Apply writes the fields to a form, Capture reads
// them back into a new value, and equality and the stream operator compare and print the result. A
// default-built value holds the initial settings listed here, such as port 21 and type -1.
struct SiteValues {
    std::string host = "localhost", login = "anonymous", pass = "393@", dir;
    int port = 21;
    bool savepass = true, binary = true;
    bool useproxy = false, usesocks = false, psavepass = false;
    int type = -1;
    std::string purl, plogin, ppass;
    int pport = 0;

    // Compares member by member, so a field added above joins the comparison by itself, but
    // Capture, Apply, Junk and the printer must each be extended by hand.
    bool operator==(const SiteValues&) const = default;

    // Overwrites every default, so nothing in the result hides a control that was not read. Note
    // the pairing: usesocks comes from PLoginChk and pport from SPortSpn.
    static SiteValues Capture(TSiteForm& s) {
        SiteValues v;
        v.host = s.HostEd->GetText(), v.login = s.LoginEd->GetText(), v.pass = s.PassEd->GetText();
        v.dir = s.DirEd->GetText(), v.port = s.PortSpn->Value();
        v.savepass = s.SavePassChk->Checked(), v.binary = s.BinaryChk->Checked();
        v.useproxy = s.UseProxyChk->Checked(), v.usesocks = s.PLoginChk->Checked();
        v.psavepass = s.PSavePassChk->Checked(), v.type = s.SocksTypeBox->ItemIndex();
        v.purl = s.ProxyEd->GetText(), v.plogin = s.PLoginEd->GetText(), v.ppass = s.PPassEd->GetText();
        v.pport = s.SPortSpn->Value();
        return v;
    }

    // Must use the same field-to-control pairs as Capture, or a round trip would differ. The
    // commas run the setters strictly left to right.
    void Apply(TSiteForm& s) const {
        s.HostEd->SetText(host), s.LoginEd->SetText(login), s.PassEd->SetText(pass), s.DirEd->SetText(dir);
        s.PortSpn->SetValue(port), s.SavePassChk->SetChecked(savepass), s.BinaryChk->SetChecked(binary);
        s.UseProxyChk->SetChecked(useproxy), s.PLoginChk->SetChecked(usesocks);
        s.PSavePassChk->SetChecked(psavepass), s.SocksTypeBox->SetItemIndex(type);
        s.ProxyEd->SetText(purl), s.PLoginEd->SetText(plogin), s.PPassEd->SetText(ppass);
        s.SPortSpn->SetValue(pport);
    }

    // Values unlike every default, so that a read that leaves one shows.
    static SiteValues Junk() {
        SiteValues v;
        v.host = "junk.host", v.login = "junk", v.pass = "junkpw", v.dir = "/junk", v.port = 9999;
        v.savepass = false, v.binary = false, v.useproxy = true, v.usesocks = true, v.psavepass = true;
        v.type = 1, v.purl = "junk.proxy", v.plogin = "pjunk", v.ppass = "ppjunk", v.pport = 7777;
        return v;
    }
};

// Being in the namespace of SiteValues lets argument-dependent lookup find it. Flags print as 1 or
// 0 unless the stream has boolalpha set.
inline std::ostream& operator<<(std::ostream& o, const SiteValues& v) {
    return o << "{host=" << v.host << " login=" << v.login << " pass=" << v.pass << " dir=" << v.dir
             << " port=" << v.port << " savepass=" << v.savepass << " binary=" << v.binary << " useproxy=" << v.useproxy
             << " usesocks=" << v.usesocks << " psavepass=" << v.psavepass << " type=" << v.type << " purl=" << v.purl
             << " plogin=" << v.plogin << " ppass=" << v.ppass << " pport=" << v.pport << "}";
}

}  // namespace qd
