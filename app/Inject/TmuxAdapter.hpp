#pragma once
// Drives tmux panes: finds the pane of a terminal device on the reachable servers, captures it, and
// types into it with send-keys and the "kxsend" paste buffer.

#include "app/Inject/TerminalHostAdapter.hpp"
#include "app/Inject/TmuxCommandRunning.hpp"

#include <memory>
#include <optional>

namespace zentrova::app {

class TmuxAdapter final : public TerminalHostAdapter {
public:
    explicit TmuxAdapter(std::shared_ptr<const TmuxCommandRunning> tmux)
        : tmux_(std::move(tmux)) {}

    struct Pane {
        std::string socket;
        std::string id;
        friend bool operator==(const Pane&, const Pane&) = default;
    };

    static constexpr const char* bufferName = "kxsend";

    TerminalHost host() const override { return TerminalHost::tmux; }
    bool isAvailable() const override { return !tmux_->sockets().empty(); }
    std::string run(const std::vector<std::string>& command) const override;

    /// The first pane, over the sockets in order, whose tty is `device`; a socket whose listing fails
    /// is skipped.
    std::optional<Pane> pane(const std::string& device) const;
    /// The pane of `device` in one "list-panes" output: a line of exactly the tty and "%" with digits.
    static std::optional<std::string> paneId(const std::string& listing, const std::string& device);

private:
    std::shared_ptr<const TmuxCommandRunning> tmux_;
};

} // namespace zentrova::app
