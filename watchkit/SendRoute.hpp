#pragma once
// How a typed message would travel to a session now, and why it cannot when it cannot.

#include <optional>
#include <string>

namespace zentrova::watch {

/// Why an accepted message waits.
enum class QueueReason { phoneOffline, computerOffline, macNotAnswering, screenUnclear, macHolding };

struct CannotSendReason {
    enum class Kind {
        hostAppReadOnly,
        endedCannotResume,
        deleted,
        undecryptable,
        continuedInNewSession,
        monitorOnly,
        phoneOffline,
        computerOffline,
        settingOff,
        macTooOld,
        macNoResponse,
        waitingApproval,
        waitingChoice,
        terminalDraft,
        unsupportedTerminal,
        unknownScreen,
        agentReadOnly,
    };
    Kind kind = Kind::unknownScreen;
    /// The host app's name (hostAppReadOnly) or the ending note (endedCannotResume).
    std::string detail;

    /// The localised one-line text of the reason.
    std::string text() const;
    /// "这个终端暂不支持从手机发送", localised.
    static std::string unsupportedTerminalText();
    /// The same, naming the terminal app when there is a name.
    static std::string unsupportedTerminalText(const std::optional<std::string>& app);
    friend bool operator==(const CannotSendReason&, const CannotSendReason&) = default;
};

struct SendRoute {
    enum class Kind {
        queued,
        cannotSend,
        direct,
        terminalInject,
        terminalQueued,
        reopen,
        reopening,
        connecting
    };
    Kind kind = Kind::direct;
    QueueReason queueReason = QueueReason::phoneOffline;
    CannotSendReason reason;

    static SendRoute queued(QueueReason why) { return {Kind::queued, why, {}}; }
    static SendRoute cannotSend(CannotSendReason::Kind why, std::string detail = {}) {
        return {Kind::cannotSend, QueueReason::phoneOffline, {why, std::move(detail)}};
    }
    static SendRoute of(Kind kind) { return {kind, QueueReason::phoneOffline, {}}; }

    /// True for queued, direct, terminalInject, terminalQueued and reopen.
    bool canSend() const;
    /// True for terminalInject, terminalQueued and reopening (not reopen).
    bool isTerminal() const;
    /// The localised one-line status; nothing for direct and terminalInject.
    std::optional<std::string> statusText() const;
    friend bool operator==(const SendRoute&, const SendRoute&) = default;
};

} // namespace zentrova::watch
