#pragma once
// One kind of terminal host, driven through one typed request (which terminal, what to do, the text)
// and answering with the screen or one of the shared outcomes; failing to reach the host at all is
// thrown (TerminalScriptError).

#include "app/Inject/Hosts/TerminalHost.hpp"
#include "app/Inject/Hosts/TerminalHostAnswer.hpp"
#include "app/Inject/Hosts/TerminalHostRequest.hpp"

namespace zentrova::app {

class TerminalHostAdapter {
public:
    virtual ~TerminalHostAdapter() = default;
    virtual TerminalHost host() const = 0;
    /// Whether the host can be asked at all on this machine right now; an unavailable host is skipped.
    virtual bool isAvailable() const = 0;
    /// Blocks until the host answered (bounded by the runner's time-out).
    virtual TerminalHostAnswer run(const TerminalHostRequest& request) const = 0;
};

} // namespace zentrova::app
