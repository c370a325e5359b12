#pragma once
// One attempt at answering a session by voice on the watch: it listens to the recogniser's current
// transcript, ends when the speaker pauses, taps to finish, cancels or says nothing, and names where
// the reply goes. Reads no clock: every operation receives the current time.

#include "watchkit/WatchDate.hpp"

#include <optional>
#include <string>

namespace zentrova::watch {

struct WatchVoiceMachine {
    static constexpr double silence = 1.2;
    static constexpr double idleTimeout = 20;

    struct Phase {
        enum class Kind { idle, listening, cancelled, discarded, sent };
        Kind kind = Kind::idle;
        /// sent only: the text accepted for sending.
        std::string text;
        static Phase of(Kind kind) { return {kind, {}}; }
        static Phase sent(std::string text) { return {Kind::sent, std::move(text)}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    Phase phase;
    std::string transcript;
    /// Empty: a new task.
    std::string sessionId;
    std::string agentName;
    std::optional<std::string> sessionTitle;
    std::optional<std::string> computerLabel;

    bool isListening() const { return phase.kind == Phase::Kind::listening; }
    void begin(std::string sessionId, std::string agentName, std::optional<std::string> sessionTitle,
               std::optional<std::string> computerLabel, WatchTime at);
    /// The recogniser's whole current transcript.
    void hear(std::string text, WatchTime at);
    /// The text to send when the attempt completes.
    std::optional<std::string> tick(WatchTime at);
    std::optional<std::string> finish(std::string text);
    void cancel();
    std::string targetLine() const;

    friend bool operator==(const WatchVoiceMachine&, const WatchVoiceMachine&) = default;

private:
    std::optional<std::string> complete();

    std::optional<WatchTime> startedAt_;
    std::optional<WatchTime> lastWordAt_;
};

} // namespace zentrova::watch
