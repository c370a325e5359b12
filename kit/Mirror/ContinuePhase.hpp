#pragma once
// Where one in-place continue stands: idle, attempting (attempt n from 1), queued while the computer
// reports the session busy, refused, forked, delivered, failed or cancelled.

#include <string>

namespace zentrova::kit {

struct ContinuePhase {
    enum class Kind { idle, attempting, busyQueued, busyRefused, forked, delivered, failed, cancelled };

    Kind kind = Kind::idle;
    /// `attempting` and `busyQueued`.
    int attempt = 0;
    /// The message of `busyRefused` and `failed`, the session id of `forked` and `delivered`.
    std::string text;
    /// `busyRefused`: a fork is offered.
    bool forkSupported = false;

    static ContinuePhase idle() { return {}; }
    static ContinuePhase attempting(int n) { return {Kind::attempting, n, {}, false}; }
    static ContinuePhase busyQueued(int n) { return {Kind::busyQueued, n, {}, false}; }
    static ContinuePhase busyRefused(std::string message, bool fork) {
        return {Kind::busyRefused, 0, std::move(message), fork};
    }
    static ContinuePhase forked(std::string sessionID) {
        return {Kind::forked, 0, std::move(sessionID), false};
    }
    static ContinuePhase delivered(std::string sessionID) {
        return {Kind::delivered, 0, std::move(sessionID), false};
    }
    static ContinuePhase failed(std::string message) { return {Kind::failed, 0, std::move(message), false}; }
    static ContinuePhase cancelled() { return {Kind::cancelled, 0, {}, false}; }

    bool isActive() const { return kind == Kind::attempting || kind == Kind::busyQueued; }
    bool isRetry() const { return kind == Kind::attempting && attempt > 1; }

    friend bool operator==(const ContinuePhase&, const ContinuePhase&) = default;
};

} // namespace zentrova::kit
