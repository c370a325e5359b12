#pragma once
// The second desktop terminal of the other platform, driven by one fixed script through the script
// runner; available while the probe sees it run, and never here.

#include "app/Inject/Hosts/AppleScriptRunning.hpp"
#include "app/Inject/Hosts/TerminalHostAdapter.hpp"
#include "app/Inject/Mac/MacDesktop.hpp"
#include "app/Sessions/TerminalProcessProbing.hpp"

#include <memory>

namespace zentrova::app {

class ITermAdapter final : public TerminalHostAdapter {
public:
    /// `available` is whether the desktop terminal can be scripted at all (never here); tests of the
    /// injector's host order pass true.
    ITermAdapter(std::shared_ptr<AppleScriptRunning> runner,
                 std::shared_ptr<const TerminalProcessProbing> probe, bool available = MacDesktop::present)
        : runner_(std::move(runner))
        , probe_(std::move(probe))
        , available_(available) {}

    /// The script's text: 26 lines joined by line feeds.
    static const std::string& script();

    TerminalHost host() const override { return TerminalHost::iTerm; }
    bool isAvailable() const override { return available_ && probe_ && probe_->isITermRunning(); }
    TerminalHostAnswer run(const TerminalHostRequest& request) const override;

private:
    std::shared_ptr<AppleScriptRunning> runner_;
    std::shared_ptr<const TerminalProcessProbing> probe_;
    bool available_;
};

} // namespace zentrova::app
