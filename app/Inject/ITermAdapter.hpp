#pragma once
// The second desktop terminal of the other platform, driven by one fixed script through the script
// runner; available while the probe sees it run (never here).

#include "app/Inject/AppleScriptRunning.hpp"
#include "app/Inject/TerminalHostAdapter.hpp"
#include "app/Inject/TerminalProcessProbing.hpp"

#include <memory>

namespace zentrova::app {

class ITermAdapter final : public TerminalHostAdapter {
public:
    ITermAdapter(std::shared_ptr<AppleScriptRunning> runner,
                 std::shared_ptr<const TerminalProcessProbing> probe)
        : runner_(std::move(runner))
        , probe_(std::move(probe)) {}

    /// The script's text: 26 lines joined by line feeds.
    static const std::string& script();

    TerminalHost host() const override { return TerminalHost::iTerm; }
    bool isAvailable() const override { return probe_ && probe_->isITermRunning(); }
    std::string run(const std::vector<std::string>& command) const override;

private:
    std::shared_ptr<AppleScriptRunning> runner_;
    std::shared_ptr<const TerminalProcessProbing> probe_;
};

} // namespace zentrova::app
