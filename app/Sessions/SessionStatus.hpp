#pragma once
// The status a row of the sessions list carries: what its provider read, before the 30-minute rule
// turns a long-quiet running row into a possibly stuck one.

#include "domain/ConversationStatus.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct SessionStatus {
    enum class Case { waiting, running, done, idle, failed, offline, possiblyStuck };

    Case value = Case::idle;
    /// Why a waiting session waits ("input", "question", an approval's reason); only for `waiting`.
    std::optional<std::string> waitingReason;

    static SessionStatus waiting(std::optional<std::string> reason = std::nullopt) {
        return {Case::waiting, std::move(reason)};
    }
    static SessionStatus running() { return {Case::running, std::nullopt}; }
    static SessionStatus done() { return {Case::done, std::nullopt}; }
    static SessionStatus idle() { return {Case::idle, std::nullopt}; }
    static SessionStatus failed() { return {Case::failed, std::nullopt}; }
    static SessionStatus offline() { return {Case::offline, std::nullopt}; }
    static SessionStatus possiblyStuck() { return {Case::possiblyStuck, std::nullopt}; }

    bool isWaiting() const { return value == Case::waiting; }

    /// The shared conversation status of the same meaning (waiting is `needsYou`).
    domain::ConversationStatus conversationStatus() const;
    /// The row status of a derived conversation status: needsYou waits for `reason`, possiblyStuck
    /// reads as idle and no status as done.
    static SessionStatus fromDerived(const std::optional<domain::ConversationStatus>& status,
                                     std::optional<std::string> reason);

    /// The reason counts only for `waiting`.
    friend bool operator==(const SessionStatus& a, const SessionStatus& b) {
        return a.value == b.value && (a.value != Case::waiting || a.waitingReason == b.waitingReason);
    }
};

} // namespace zentrova::app
