// Opens a web address in the default browser.
#pragma once

#include <functional>
#include <string>

#include "platform/rtl/classes.h"

namespace qd {

class TURLLaunch : public TComponent {
public:
    explicit TURLLaunch(TComponent* owner) : TComponent(owner) {}
    std::string ClassName() const override { return "TURLLaunch"; }
    const std::string& Url() const { return url_; }
    void SetUrl(const std::string& url) { url_ = url; }
    // Only http, https and mailto addresses are handed to the shell: anything
    // else (a path, another scheme) could start a program. False when refused
    // or when the shell could not open it.
    bool OpenUrl();

private:
    std::string url_;
};

// Tests stand in for the shell: the opener gets each address OpenUrl would
// hand over (after the scheme check). An empty one restores the shell.
using TUrlOpener = std::function<bool(const std::string& url)>;
void SetUrlOpener(TUrlOpener opener);

}  // namespace qd
