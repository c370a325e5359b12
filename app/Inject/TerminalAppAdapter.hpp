#pragma once
// The desktop terminal of the other platform, driven by one fixed script through the script runner.
// It never runs here (the runner fails at once), but the script and its replies are kept exact.

#include "app/Inject/AppleScriptRunning.hpp"
#include "app/Inject/TerminalHostAdapter.hpp"
#include "app/Inject/TerminalProcessProbing.hpp"

#include <memory>

namespace zentrova::app {

class TerminalAppAdapter final : public TerminalHostAdapter {
public:
    TerminalAppAdapter(std::shared_ptr<AppleScriptRunning> runner,
                       std::shared_ptr<const TerminalProcessProbing> probe)
        : runner_(std::move(runner))
        , probe_(std::move(probe)) {}

    /// The script's text: 28 lines joined by line feeds.
    static const std::string& script();

    TerminalHost host() const override { return TerminalHost::terminalApp; }
    /// Always: the script itself answers when the host does not run.
    bool isAvailable() const override { return true; }
    /// "NO RAW KEYS" for mode "keys" without running anything; otherwise the script's answer.
    std::string run(const std::vector<std::string>& command) const override;

private:
    std::shared_ptr<AppleScriptRunning> runner_;
    std::shared_ptr<const TerminalProcessProbing> probe_;
};

} // namespace zentrova::app
