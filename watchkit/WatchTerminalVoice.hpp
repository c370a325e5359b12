#pragma once
// A reply spoken on the watch to a session whose agent runs in a computer's terminal: which screens
// allow a send, how long to wait for a terminal that is still connecting, and what the send reports.

#include "platform/runtime/Async.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "watchkit/SendRoute.hpp"
#include "watchkit/WatchSendResult.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::watch {

/// The target terminal's state as the channel reports it.
enum class WatchTerminalScreen {
    idle,
    busy,
    closed,
    settingOff,
    macTooOld,
    connecting,
    macOffline,
    reopening,
    noResponse,
    approval,
    choice,
    draft,
    unsupported,
    unknownScreen,
};

/// The computer's acknowledgement of one inject request.
struct WatchTerminalAck {
    enum class Kind { failed, sent, timeout };
    Kind kind = Kind::timeout;
    /// The computer's reason (failed).
    std::string reason;
    friend bool operator==(const WatchTerminalAck&, const WatchTerminalAck&) = default;
};

/// The inject protocol as the companion app offers it to the send.
class WatchTerminalChannel {
public:
    WatchTerminalChannel() = default;
    WatchTerminalChannel(const WatchTerminalChannel&) = delete;
    WatchTerminalChannel& operator=(const WatchTerminalChannel&) = delete;
    virtual ~WatchTerminalChannel() = default;

    virtual platform::Async<WatchTerminalScreen> readScreen() = 0;
    /// Hands the text to the inject protocol and returns the request id; throws when it cannot.
    virtual platform::Async<std::string> submit(std::string text, bool queued, bool reopen) = 0;
    virtual platform::Async<WatchTerminalAck> awaitAck(std::string requestID, bool reopen) = 0;
};

struct WatchTerminalVoice {
    /// How long each wait for a connecting terminal lasts, and how many there are at most.
    static constexpr std::chrono::milliseconds connectingWait{800};
    static constexpr int connectingRetries = 3;

    static SendRoute route(WatchTerminalScreen screen);
    /// Nothing for idle, busy and closed; the route's status text otherwise.
    static std::optional<std::string> blockedReason(WatchTerminalScreen screen);
    static std::string queuedLine();
    static std::string unconfirmedLine();

    /// Sends `text` through `channel`; waits on `sleeper` while the terminal is connecting. Never throws.
    static platform::Async<WatchSendResult> send(std::string text, WatchTerminalChannel& channel,
                                                 platform::Sleeper& sleeper);

    /// Whether a reply to the session goes through the terminal path.
    static bool usesTerminal(bool isTerminalMirror, bool mirrorCanInject, bool isControlledByTerminal,
                             bool flavorIsClaude);
};

} // namespace zentrova::watch
