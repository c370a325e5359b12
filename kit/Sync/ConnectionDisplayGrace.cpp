/*
 * Delays showing a lost connection. ingest stores every raw state and starts a drop clock when a
 * shown connected state is contradicted; evaluate swaps in the stored state once flipDate has
 * come, and a return to connected before then cancels the drop unseen.
 */
#include "kit/Sync/ConnectionDisplayGrace.hpp"

#include <algorithm>

namespace zentrova::kit {

bool ConnectionDisplayGrace::showsConnected() const {
    return std::holds_alternative<SyncConnectionState::Connected>(displayed_.value);
}

const SyncConnectionState& ConnectionDisplayGrace::ingest(const SyncConnectionState& raw, Date now) {
    raw_ = raw;
    if (std::holds_alternative<SyncConnectionState::Connected>(raw.value)) {
        dropStartedAt_.reset();
        displayed_ = raw;
        return displayed_;
    }
    if (showsConnected()) {
        // The first contradicting state starts the drop; later ones only update what will show.
        if (!dropStartedAt_)
            dropStartedAt_ = now;
        return evaluate(now);
    }
    dropStartedAt_.reset();
    displayed_ = raw;
    return displayed_;
}

const SyncConnectionState& ConnectionDisplayGrace::evaluate(Date now) {
    if (auto flip = flipDate(); flip && now >= *flip) {
        displayed_ = raw_;
        dropStartedAt_.reset();
    }
    return displayed_;
}

std::optional<ConnectionDisplayGrace::Date> ConnectionDisplayGrace::flipDate() const {
    if (!dropStartedAt_ || !showsConnected())
        return std::nullopt;
    Date flip = *dropStartedAt_ + graceSeconds;
    if (foregroundAt_) {
        const auto sinceForeground = *dropStartedAt_ - *foregroundAt_;
        // Only a drop at or after the foreground moment, and less than 12 seconds after it, is
        // stretched. With foreground at 0, a drop at 2 flips at max(11, 12) = 12, while one at 5
        // flips at 14 as usual.
        if (sinceForeground >= Date::duration::zero() && sinceForeground < foregroundSuppressSeconds)
            flip = std::max(flip, *foregroundAt_ + foregroundSuppressSeconds);
    }
    return flip;
}

void ConnectionDisplayGrace::noteForeground(Date at) {
    foregroundAt_ = at;
}

} // namespace zentrova::kit
