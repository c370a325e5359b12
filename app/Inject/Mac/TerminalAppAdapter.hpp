#pragma once
// The desktop terminal of the other platform, driven by one fixed script through the script runner.
// It does not exist here: the adapter answers unavailable, so the injector never tries it first; the
// script and its replies are kept exact.

#include "app/Inject/Hosts/AppleScriptRunning.hpp"
#include "app/Inject/Hosts/TerminalHostAdapter.hpp"
#include "app/Inject/Mac/MacDesktop.hpp"
#include "app/Sessions/TerminalProcessProbing.hpp"

#include <memory>

namespace zentrova::app {

class TerminalAppAdapter final : public TerminalHostAdapter {
public:
    /// `available` is whether the desktop terminal can be scripted at all (never here); tests of the
    /// injector's host order pass true.
    TerminalAppAdapter(std::shared_ptr<AppleScriptRunning> runner,
                       std::shared_ptr<const TerminalProcessProbing> probe,
                       bool available = MacDesktop::present)
        : runner_(std::move(runner))
        , probe_(std::move(probe))
        , available_(available) {}

    /// The script's text: 28 lines joined by line feeds.
    static const std::string& script();

    TerminalHost host() const override { return TerminalHost::terminalApp; }
    /// Where the terminal exists, always: the script itself answers when it does not run.
    bool isAvailable() const override { return available_; }
    /// `noRawKeys` for mode "keys" without running anything; otherwise the script's answer.
    TerminalHostAnswer run(const TerminalHostRequest& request) const override;

private:
    std::shared_ptr<AppleScriptRunning> runner_;
    std::shared_ptr<const TerminalProcessProbing> probe_;
    bool available_;
};

} // namespace zentrova::app
