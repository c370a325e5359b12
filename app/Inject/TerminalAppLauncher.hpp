#pragma once
// Opens a closed session in a new window of the other platform's desktop terminal through one fixed
// script: the window runs the command line, goes behind the terminal's other windows, and the script
// answers the new tab's device path.

#include "app/Inject/AppleScriptRunning.hpp"
#include "app/Inject/TerminalLauncher.hpp"
#include "app/Inject/TerminalProcessProbing.hpp"

#include <functional>
#include <memory>

namespace zentrova::app {

class TerminalAppLauncher final : public TerminalLauncher {
public:
    /// `start` starts the terminal program; by default /usr/bin/open "-g" "-a" "Terminal".
    TerminalAppLauncher(std::shared_ptr<AppleScriptRunning> runner,
                        std::shared_ptr<const TerminalProcessProbing> probe,
                        std::function<void()> start = {});

    /// The script's 12 lines joined by line feeds.
    static const std::string& script();

    bool isRunning() const override { return probe_->isTerminalAppRunning(); }
    void launch() override { start_(); }
    /// Runs the script with the command line as its only argument; `directory` is already in the line.
    std::string open(const std::string& commandLine, const std::string& directory) override;

private:
    std::shared_ptr<AppleScriptRunning> runner_;
    std::shared_ptr<const TerminalProcessProbing> probe_;
    std::function<void()> start_;
};

} // namespace zentrova::app
