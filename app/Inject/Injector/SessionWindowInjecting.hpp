#pragma once
// The sessions window's way into terminals: look at a session's terminal, type a reply into it, answer
// its approval prompt. The window's own terminal injector answers it in the application.

#include "app/Inject/Injector/TerminalInjectOutcome.hpp"
#include "app/Sessions/TerminalInjectTarget.hpp"
#include "app/Sessions/TerminalObservation.hpp"
#include "platform/runtime/Async.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

class SessionWindowInjecting {
public:
    virtual ~SessionWindowInjecting() = default;
    virtual platform::Async<TerminalObservation> observe(TerminalInjectTarget target) = 0;
    virtual platform::Async<TerminalInjectOutcome> send(std::string text, TerminalInjectTarget target) = 0;
    virtual platform::Async<TerminalInjectOutcome> choose(std::string digit, std::string label,
                                                          TerminalInjectTarget target,
                                                          std::optional<std::string> expectedScreenHash) = 0;
};

} // namespace zentrova::app
