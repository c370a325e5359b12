#include "app/Inject/TerminalAppLauncher.hpp"

#include "platform/process/BoundedCommandProcess.hpp"

namespace zentrova::app {

TerminalAppLauncher::TerminalAppLauncher(std::shared_ptr<AppleScriptRunning> runner,
                                         std::shared_ptr<const TerminalProcessProbing> probe,
                                         std::function<void()> start)
    : runner_(std::move(runner))
    , probe_(std::move(probe))
    , start_(std::move(start)) {
    if (!start_)
        start_ = [] {
            platform::BoundedCommandProcess::run("/usr/bin/open", {"-g", "-a", "Terminal"}, std::nullopt,
                                                 std::chrono::seconds(5));
        };
}

const std::string& TerminalAppLauncher::script() {
    static const std::string text = "on run argv\n"
                                    "  tell application \"Terminal\"\n"
                                    "    set t to do script (item 1 of argv)\n"
                                    "    repeat with w in windows\n"
                                    "      if selected tab of w is t then\n"
                                    "        set index of w to (count of windows)\n"
                                    "        exit repeat\n"
                                    "      end if\n"
                                    "    end repeat\n"
                                    "    return tty of t\n"
                                    "  end tell\n"
                                    "end run";
    return text;
}

std::string TerminalAppLauncher::open(const std::string& commandLine, const std::string&) {
    return runner_->run(script(), {commandLine});
}

} // namespace zentrova::app
