#pragma once
// The tmux runner for places that must never touch tmux: no sockets, and every run fails.

#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "app/Inject/Hosts/TmuxCommandRunning.hpp"

namespace zentrova::app {

class NoTmux final : public TmuxCommandRunning {
public:
    std::vector<std::string> sockets() const override { return {}; }
    std::string run(const std::string&, const std::vector<std::string>&,
                    const std::optional<std::string>&) const override {
        throw TerminalScriptError::failed("no tmux");
    }
};

} // namespace zentrova::app
