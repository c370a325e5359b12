#include "app/Inject/TmuxLauncher.hpp"

#include "app/Inject/SystemTmuxRunner.hpp"
#include "app/Inject/TerminalScriptError.hpp"
#include "app/Inject/TmuxAdapter.hpp"

namespace zentrova::app {

namespace {

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

TmuxLauncher::TmuxLauncher(std::shared_ptr<const TmuxCommandRunning> tmux, std::string socket)
    : tmux_(std::move(tmux))
    , socket_(std::move(socket)) {}

std::string TmuxLauncher::defaultSocket() {
    return SystemTmuxRunner::defaultSocketDirectory() + "/default";
}

bool TmuxLauncher::isRunning() const {
    try {
        tmux_->run(socket_, {"-V"}, std::nullopt);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string TmuxLauncher::open(const std::string& commandLine, const std::string& directory) {
    std::string tty;
    try {
        tty = firstLine(tmux_->run(socket_, {"new-window", "-d", "-P", "-F", "#{pane_tty}", "-c", directory},
                                   std::nullopt));
    } catch (const TerminalScriptError&) {
        // No server runs (or it has no session to add a window to): start one, detached.
        tty = firstLine(tmux_->run(
            socket_, {"new-session", "-d", "-s", sessionName, "-P", "-F", "#{pane_tty}", "-c", directory},
            std::nullopt));
    }
    if (!tty.starts_with("/dev/"))
        throw TerminalScriptError::failed("tmux answered no terminal for the new window");
    const std::string listing =
        tmux_->run(socket_, {"list-panes", "-a", "-F", "#{pane_tty}\t#{pane_id}"}, std::nullopt);
    const auto pane = TmuxAdapter::paneId(listing, tty);
    if (!pane)
        throw TerminalScriptError::failed("the new tmux window has no pane");
    tmux_->run(socket_, {"send-keys", "-t", *pane, "-l", "--", commandLine}, std::nullopt);
    tmux_->run(socket_, {"send-keys", "-t", *pane, "Enter"}, std::nullopt);
    return tty;
}

} // namespace zentrova::app
