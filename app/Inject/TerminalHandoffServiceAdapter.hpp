#pragma once
// The inject service's handoff, run by a TerminalHandoff: one adapter and one handoff actor per
// handoff, the result translated word for word.

#include "app/Inject/TerminalHandoff.hpp"
#include "app/Inject/TerminalInjectServiceHandoff.hpp"

#include <memory>

namespace zentrova::app {

class TerminalHandoffServiceAdapter final : public TerminalInjectServiceHandoff {
public:
    explicit TerminalHandoffServiceAdapter(std::shared_ptr<TerminalHandoff> handoff)
        : handoff_(std::move(handoff)) {}

    platform::Async<Result>
    perform(TerminalInjectTarget target, HandoffPeltoCommand command, bool waitForIdle,
            std::function<platform::Async<bool>()> isCancelled,
            std::function<platform::Async<void>(std::optional<Phase>)> progress) override;

    static Result translated(const HandoffResult& result);

private:
    std::shared_ptr<TerminalHandoff> handoff_;
};

} // namespace zentrova::app
