/*
 * Maps the relay's close codes and refused upgrades to reasons for the end of a session, and
 * builds the session's events. Each event starts from its kind with all other fields at their
 * defaults, and the builder then fills in the fields that kind uses. Comparing two events compares
 * every field, so unused ones have to stay at their defaults.
 */
#include "zentlive/LiveSessionEvent.hpp"

namespace zentrova::zentlive {

using K = LiveCloseReason::Kind;

LiveCloseReason LiveCloseReason::from(int code, const std::string& reason) {
    // Codes above 4200 have a table of their own; unlisted ones such as 4202 become generic. 4200
    // itself goes to the second switch and is generic as well.
    if (code > 4200) {
        switch (code) {
        case 4201:
            return of(K::linkDamaged);
        case 4203:
            return of(K::protocolError);
        case 4204:
            return of(K::disconnected);
        case 4205:
            return of(K::counterExhausted);
        case 4210:
            return of(K::displayStopped);
        case 4211:
            return of(K::ticketFailed);
        case 4212:
            return of(K::evicted);
        case 4213:
            return of(K::superseded);
        default:
            return of(K::generic);
        }
    }
    switch (code) {
    case 1000:
        // The text must match exactly; a normal close with any other reason, even an empty one,
        // counts as the user's.
        return of(reason == "max-duration" ? K::maxDuration : K::byUser);
    case 1001:
    case 1005:
    // URLSessionLiveRelay also reports 1006 when its dial fails without an HTTP status, so that
    // reads as disconnected too.
    case 1006:
    case 4101:
    case 4102:
    case 4103:
        return of(K::disconnected);
    case 1003:
    case 1009:
        return of(K::protocolError);
    default:
        return of(K::generic);
    }
}

// The three listed statuses keep only their kind; another one, such as 404, becomes `rejected`
// with the number in `httpStatus`.
LiveCloseReason LiveCloseReason::fromHTTPStatus(int status) {
    switch (status) {
    case 410:
        return of(K::burned);
    case 429:
        return of(K::accountCap);
    case 503:
        return of(K::busy);
    default:
        return rejected(status);
    }
}

using E = LiveSessionEvent;

E LiveSessionEvent::welcome(std::int64_t width, std::int64_t height, LiveQualityProfile quality,
                            LiveLeaseState lease) {
    E e = of(Kind::welcome);
    e.width = width;
    e.height = height;
    e.quality = quality;
    e.lease = std::move(lease);
    return e;
}

// The kind is called `lease`, not `leaseChanged`, and carries the whole new state, not a
// difference.
E LiveSessionEvent::leaseChanged(LiveLeaseState lease) {
    E e = of(Kind::lease);
    e.lease = std::move(lease);
    return e;
}

E LiveSessionEvent::leaseLost(std::string reason, std::int64_t epoch) {
    E e = of(Kind::leaseLost);
    e.reason = std::move(reason);
    e.epoch = epoch;
    return e;
}

// All three counts have the same type, so the compiler will not notice arguments in the wrong
// order.
E LiveSessionEvent::pause(std::int64_t turns, std::int64_t jobs, std::int64_t queued) {
    E e = of(Kind::pause);
    e.turns = turns;
    e.jobs = jobs;
    e.queued = queued;
    return e;
}

E LiveSessionEvent::leaseAcquired(std::int64_t epoch, std::string holdToken) {
    E e = of(Kind::leaseAcquired);
    e.epoch = epoch;
    e.holdToken = std::move(holdToken);
    return e;
}

// Shares the `reason` field with `leaseLost`; only the kind tells them apart, and the epoch stays
// 0 here.
E LiveSessionEvent::leaseDenied(std::string reason) {
    E e = of(Kind::leaseDenied);
    e.reason = std::move(reason);
    return e;
}

E LiveSessionEvent::resized(std::int64_t width, std::int64_t height) {
    E e = of(Kind::resized);
    e.width = width;
    e.height = height;
    return e;
}

// This is the event's own `code`; the one inside `closeReason` belongs to `openFailed`.
E LiveSessionEvent::daemonError(std::string code) {
    E e = of(Kind::daemonError);
    e.code = std::move(code);
    return e;
}

E LiveSessionEvent::closed(LiveCloseReason reason) {
    E e = of(Kind::closed);
    e.closeReason = std::move(reason);
    return e;
}

} // namespace zentrova::zentlive
