#pragma once
// Runs tmux commands against the servers of the current user; the host adapters and the tmux caret
// probe hold one. The production runner ends each run after its time-out.

#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class TmuxCommandRunning {
public:
    virtual ~TmuxCommandRunning() = default;
    /// The server sockets that can be reached.
    virtual std::vector<std::string> sockets() const = 0;
    /// The command's output; throws TerminalScriptError when it fails or times out.
    virtual std::string run(const std::string& socket, const std::vector<std::string>& arguments,
                            const std::optional<std::string>& standardInput) const = 0;
};

} // namespace zentrova::app
