#pragma once
// The one value the sync engine publishes to its views after every change: sessions, computers,
// approvals, the connection, the device's outbox per session and how the last list refresh went.
// Equal snapshots mean nothing changed.

#include "domain/DomainID.hpp"
#include "kit/Sync/ApprovalSummary.hpp"
#include "kit/Sync/MachineSummary.hpp"
#include "kit/Sync/SessionSummary.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::kit {

struct SyncConnectionState {
    struct Offline {
        std::string reason;
        friend bool operator==(const Offline&, const Offline&) = default;
    };
    struct Connecting {
        friend bool operator==(const Connecting&, const Connecting&) = default;
    };
    struct Connected {
        friend bool operator==(const Connected&, const Connected&) = default;
    };

    std::variant<Offline, Connecting, Connected> value = Connecting{};

    static SyncConnectionState offline(std::string reason) { return {Offline{std::move(reason)}}; }
    static SyncConnectionState connecting() { return {Connecting{}}; }
    static SyncConnectionState connected() { return {Connected{}}; }

    friend bool operator==(const SyncConnectionState&, const SyncConnectionState&) = default;
};

struct SyncRefreshFailure {
    /// The failed request's HTTP status.
    struct Http {
        std::int64_t status = 0;
        friend bool operator==(const Http&, const Http&) = default;
    };
    /// The transport error's text.
    struct Transport {
        std::string message;
        friend bool operator==(const Transport&, const Transport&) = default;
    };

    std::variant<Http, Transport> value;

    friend bool operator==(const SyncRefreshFailure&, const SyncRefreshFailure&) = default;
};

struct LocalOutboxStatus {
    enum class State {
        queued,
        /// The session's computer is not online or not known.
        waitingForComputer,
        sending,
        /// The send failed and needs the user.
        failed,
        /// The send failed leaving open whether the relay received it.
        unconfirmed
    };

    State state = State::queued;
    /// Creation time of the outbox entry the state describes, milliseconds since 1970.
    std::int64_t createdAt = 0;

    friend bool operator==(const LocalOutboxStatus&, const LocalOutboxStatus&) = default;
};

struct SyncSnapshot {
    std::map<std::string, LocalOutboxStatus> localOutbox{};
    /// The outbox file exists but cannot be read, and the outbox refuses writes.
    bool outboxUnavailable = false;
    /// A fresh token per session whenever that session's decoded detail was discarded.
    std::map<std::string, domain::UUID> detailRevisions{};
    SyncConnectionState connection{};
    std::vector<SessionSummary> sessions{};
    std::vector<MachineSummary> machines{};
    std::vector<ApprovalSummary> approvals{};
    bool isRefreshing = false;
    bool sessionsHasMore = false;
    /// Absent after a successful refresh.
    std::optional<SyncRefreshFailure> refreshFailure{};
    std::optional<std::chrono::system_clock::time_point> lastRefreshSucceededAt{};

    friend bool operator==(const SyncSnapshot&, const SyncSnapshot&) = default;
};

} // namespace zentrova::kit
