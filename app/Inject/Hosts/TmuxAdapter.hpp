#pragma once
// Drives tmux panes: finds the pane of a terminal device on the reachable servers, captures it, and
// types into it with send-keys and the "kxsend" paste buffer. The pane found for a device is
// remembered; every later command first proves it still shows that device (its tty is read in the
// same tmux run as a capture, or just before typing) and the servers are listed again only when the
// remembered pane is gone or now names another tty.

#include "app/Inject/Hosts/TerminalHostAdapter.hpp"
#include "app/Inject/Hosts/TmuxCommandRunning.hpp"

#include <map>
#include <memory>
#include <mutex>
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
    TerminalHostAnswer run(const TerminalHostRequest& request) const override;

    /// The first pane, over the sockets in order, whose tty is `device`; a socket whose listing fails
    /// is skipped.
    std::optional<Pane> pane(const std::string& device) const;
    /// The pane of `device` in one "list-panes" output: a line of exactly the tty and "%" with digits.
    static std::optional<std::string> paneId(const std::string& listing, const std::string& device);
    /// A literal for `send-keys -l`: tmux takes an argument's final ";" for the end of a command, so a
    /// text that ends with one gets it escaped.
    static std::string literalArgument(std::string text);

private:
    std::optional<Pane> remembered(const std::string& device) const;
    void remember(const std::string& device, const Pane& pane) const;
    void forget(const std::string& device) const;
    /// The pane's screen when it still shows `device`; throws when tmux fails.
    std::optional<std::string> screen(const Pane& pane, const std::string& device) const;
    TerminalHostAnswer contents(const std::string& device) const;
    /// The pane to type into: the remembered one when it still shows `device`, else a fresh listing's.
    std::optional<Pane> typingPane(const std::string& device) const;

    std::shared_ptr<const TmuxCommandRunning> tmux_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Pane> panes_;
};

} // namespace zentrova::app
