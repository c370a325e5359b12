#pragma once
// Opens a closed session in a new window of the user's default tmux server (a detached session
// "zentrova" when no server runs) and types the resume line into its shell, as a person would.

#include "app/Inject/TerminalLauncher.hpp"
#include "app/Inject/TmuxCommandRunning.hpp"

#include <memory>

namespace zentrova::app {

class TmuxLauncher final : public TerminalLauncher {
public:
    /// `socket` is the default server's socket path (the user's tmux folder and "default").
    TmuxLauncher(std::shared_ptr<const TmuxCommandRunning> tmux, std::string socket);

    static constexpr const char* sessionName = "zentrova";

    /// The user's default server: SystemTmuxRunner's socket folder and "default".
    static std::string defaultSocket();

    /// The tmux tool answers (a server is not needed: one is started when missing).
    bool isRunning() const override;
    void launch() override {}
    /// A new window (or the first window of a new detached session), then the command line typed into
    /// its pane and Return; answers "/dev/pts/N".
    std::string open(const std::string& commandLine, const std::string& directory) override;

private:
    std::shared_ptr<const TmuxCommandRunning> tmux_;
    std::string socket_;
};

} // namespace zentrova::app
