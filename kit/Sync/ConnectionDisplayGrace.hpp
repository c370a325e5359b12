#pragma once
// Hides short drops of the realtime connection: a drop from connected shows only after a grace
// period, stretched right after the app came back to the foreground, when the link is expected to
// blink. The owner feeds every raw state, wakes itself at `flipDate()` and calls `evaluate`.

#include "kit/Sync/SyncSnapshot.hpp"

#include <chrono>
#include <optional>

namespace zentrova::kit {

class ConnectionDisplayGrace {
public:
    using Date = std::chrono::system_clock::time_point;
    static constexpr std::chrono::seconds graceSeconds{9};
    static constexpr std::chrono::seconds foregroundSuppressSeconds{12};

    /// Shows `connecting` until told otherwise.
    ConnectionDisplayGrace() = default;

    /// Takes a raw state; returns the state to show.
    const SyncConnectionState& ingest(const SyncConnectionState& raw, Date now);
    /// Shows the latest raw state once a pending drop has outlasted its grace; returns the state to show.
    const SyncConnectionState& evaluate(Date now);
    /// When a pending drop becomes visible; nothing without one.
    std::optional<Date> flipDate() const;
    void noteForeground(Date at);
    const SyncConnectionState& displayed() const { return displayed_; }

    friend bool operator==(const ConnectionDisplayGrace&, const ConnectionDisplayGrace&) = default;

private:
    bool showsConnected() const;

    SyncConnectionState displayed_ = SyncConnectionState::connecting();
    SyncConnectionState raw_ = SyncConnectionState::connecting();
    std::optional<Date> dropStartedAt_;
    std::optional<Date> foregroundAt_;
};

} // namespace zentrova::kit
