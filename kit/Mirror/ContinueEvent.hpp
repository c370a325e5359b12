#pragma once
// An input of the in-place continue state machine.

#include <string>

namespace zentrova::kit {

struct ContinueEvent {
    enum class Kind {
        submit,
        attemptBusy,
        retryFired,
        cancel,
        attemptRefused,
        forked,
        attemptDelivered,
        attemptFailed
    };

    Kind kind = Kind::submit;
    /// The message of `attemptRefused` and `attemptFailed`, the session id of `forked` and
    /// `attemptDelivered`.
    std::string text;
    /// `attemptRefused`: a fork is offered.
    bool forkSupported = false;

    static ContinueEvent submit() { return {Kind::submit, {}, false}; }
    static ContinueEvent attemptBusy() { return {Kind::attemptBusy, {}, false}; }
    static ContinueEvent retryFired() { return {Kind::retryFired, {}, false}; }
    static ContinueEvent cancel() { return {Kind::cancel, {}, false}; }
    static ContinueEvent attemptRefused(std::string message, bool fork) {
        return {Kind::attemptRefused, std::move(message), fork};
    }
    static ContinueEvent forked(std::string sessionID) { return {Kind::forked, std::move(sessionID), false}; }
    static ContinueEvent attemptDelivered(std::string sessionID) {
        return {Kind::attemptDelivered, std::move(sessionID), false};
    }
    static ContinueEvent attemptFailed(std::string message) {
        return {Kind::attemptFailed, std::move(message), false};
    }

    friend bool operator==(const ContinueEvent&, const ContinueEvent&) = default;
};

} // namespace zentrova::kit
