#pragma once
// How far a sent message got: waiting, sending, delivered, picked up by the agent, or failed. Pure:
// the caller passes the message's age; no clock, no I/O.

#include "watchkit/SessionStateInput.hpp"

#include <optional>
#include <string>

namespace zentrova::watch {

/// The last thing known about a message.
struct MessageStage {
    enum class Kind { local, accepted, typed, heldByMac, rejected, expired, refused };
    Kind kind = Kind::local;
    /// refused only: a reason sentence shown as it is.
    std::string reason;

    static MessageStage of(Kind kind) { return {kind, {}}; }
    static MessageStage refused(std::string reason) { return {Kind::refused, std::move(reason)}; }
    friend bool operator==(const MessageStage&, const MessageStage&) = default;
};

enum class MessageQueueReason { phoneOffline, computerOffline, heldWhileBusy };

struct MessageFailure {
    enum class Kind { timeout, rejected, expired, refused };
    Kind kind = Kind::timeout;
    std::string reason;

    bool canRetry() const { return true; }
    std::string text() const;
    friend bool operator==(const MessageFailure&, const MessageFailure&) = default;
};

struct MessageProgress {
    enum class Kind { queued, failed, sending, delivered, working };
    Kind kind = Kind::sending;
    MessageQueueReason queueReason = MessageQueueReason::phoneOffline;
    MessageFailure failure;

    static MessageProgress queued(MessageQueueReason why) { return {Kind::queued, why, {}}; }
    static MessageProgress failed(MessageFailure failure) {
        return {Kind::failed, MessageQueueReason::phoneOffline, std::move(failure)};
    }
    static MessageProgress of(Kind kind) { return {kind, MessageQueueReason::phoneOffline, {}}; }

    bool isTerminal() const {
        return kind == Kind::failed || kind == Kind::delivered || kind == Kind::working;
    }
    std::string statusText() const;
    friend bool operator==(const MessageProgress&, const MessageProgress&) = default;
};

struct MessageProgressInput {
    MessageStage stage;
    /// The message goes to a terminal session.
    bool viaTerminal = false;
    double ageSeconds = 0;
    PhoneLink phoneLink = PhoneLink::connected;
    ComputerReachability reachability = ComputerReachability::online;
    /// The agent has started on it.
    bool agentPickedUp = false;
    /// How long a send attempt may take.
    double deadlineSeconds = 30;
    friend bool operator==(const MessageProgressInput&, const MessageProgressInput&) = default;
};

struct MessageProgressModel {
    static constexpr double deliveredExpirySeconds = 180;
    static constexpr double attemptDeadlineSeconds = 30;
    static constexpr double reopenDeadlineSeconds = 75;

    static MessageProgress derive(const MessageProgressInput& input);
    /// A typed message the agent has not picked up after 180 s.
    static bool isExpired(const MessageProgressInput& input);
    /// The note for a session reopened on the computer without going through the product.
    static std::string unwrappedNote();
};

} // namespace zentrova::watch
