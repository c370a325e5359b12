#pragma once
// What the inject service asks of a handoff of one terminal session to the daemon: perform it, with a
// test that says when to stop waiting for the agent and a callback for the phases it goes through.
// The application's adapter runs the terminal hosts' handoff; tests script it.

#include "app/Inject/Handoff/HandoffPeltoCommand.hpp"
#include "app/Sessions/TerminalInjectTarget.hpp"
#include "kit/Inject/TerminalHandoffProgress.hpp"
#include "platform/runtime/Async.hpp"

#include <functional>
#include <optional>
#include <string>

namespace zentrova::app {

class TerminalInjectServiceHandoff {
public:
    using Phase = kit::TerminalHandoffProgress::Phase;

    struct Result {
        enum class Kind { succeeded, refused, failed };
        Kind kind = Kind::refused;
        /// The new daemon session id when succeeded.
        std::string sessionId;
        /// The reason code when refused or failed.
        std::string reason;
        /// Failed: whether the agent was brought back in its tab.
        bool restored = false;

        static Result succeeded(std::string id) { return {Kind::succeeded, std::move(id), {}, false}; }
        static Result refused(std::string why) { return {Kind::refused, {}, std::move(why), false}; }
        static Result failed(std::string why, bool restored) {
            return {Kind::failed, {}, std::move(why), restored};
        }
        friend bool operator==(const Result&, const Result&) = default;
    };

    virtual ~TerminalInjectServiceHandoff() = default;

    virtual platform::Async<Result>
    perform(TerminalInjectTarget target, HandoffPeltoCommand command, bool waitForIdle,
            std::function<platform::Async<bool>()> isCancelled,
            std::function<platform::Async<void>(std::optional<Phase>)> progress) = 0;
};

} // namespace zentrova::app
