/*
 * Keeps completed requests in one vector behind a mutex and answers questions by scanning a copy
 * of it. record works out the route and builds its entry without the lock, then takes it for the
 * append. count and bytes go through entries, which locks for the copy, so they must not hold the
 * mutex themselves: it is not recursive.
 */
#include "kit/API/NetworkCounters.hpp"

namespace zentrova::kit {

NetworkCounters& NetworkCounters::shared() {
    static NetworkCounters counters;
    return counters;
}

void NetworkCounters::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    if (!enabled)
        recorded_.clear();
}

bool NetworkCounters::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void NetworkCounters::reset() {
    std::lock_guard lock(mutex_);
    recorded_.clear();
}

std::vector<NetworkCounters::Entry> NetworkCounters::entries() const {
    std::lock_guard lock(mutex_);
    return recorded_;
}

// An absent session id matches entries of any session, including those that have none.
int NetworkCounters::count(Route route, const std::optional<std::string>& sessionID) const {
    int n = 0;
    for (const auto& e : entries())
        if (e.route == route && (!sessionID || e.sessionID == sessionID))
            ++n;
    return n;
}

std::int64_t NetworkCounters::bytes(const std::optional<Route>& route) const {
    std::int64_t sum = 0;
    for (const auto& e : entries())
        if (!route || e.route == *route)
            sum += e.bytes;
    return sum;
}

std::pair<NetworkCounters::Route, std::optional<std::string>>
NetworkCounters::classify(std::string_view method, const platform::Url& url) {
    // The pieces are views into url.path, and empty ones are dropped, so "/v2//sessions/" splits
    // into the same two pieces as "/v2/sessions".
    std::vector<std::string_view> c;
    std::string_view path = url.path;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto piece = path.substr(0, slash);
        if (!piece.empty())
            c.push_back(piece);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    // The tests below read c[0] and c[1] without checking, which relies on this return.
    if (c.size() < 2)
        return {Route::other, std::nullopt};
    if (c.size() == 2 && c[0] == "v2" && c[1] == "sessions") {
        std::string_view query = url.query;
        while (!query.empty()) {
            auto amp = query.find('&');
            auto item = query.substr(0, amp);
            // Only the name before "=" is compared: "ids=a" and a bare "ids" match, "idsx=1" does
            // not.
            if (item.substr(0, item.find('=')) == "ids")
                return {Route::sessionsByIDs, std::nullopt};
            if (amp == std::string_view::npos)
                break;
            query.remove_prefix(amp + 1);
        }
        return {Route::sessionList, std::nullopt};
    }
    if (c.size() == 3 && c[0] == "v2" && c[1] == "sessions" && c[2] == "active")
        return {Route::sessionsActive, std::nullopt};
    // The session id is copied out because the pieces only borrow from the URL.
    if (c.size() == 4 && c[0] == "v3" && c[1] == "sessions" && c[3] == "messages")
        return {method == "GET" ? Route::messages : Route::messagesSend, std::string(c[2])};
    if (c.size() >= 3 && c[0] == "v1" && c[1] == "kx" && c[2] == "ack")
        return {Route::ack, std::nullopt};
    if (c[0] == "v1" && c[1] == "kv")
        return {Route::kv, std::nullopt};
    return {Route::other, std::nullopt};
}

void NetworkCounters::record(std::string_view method, const platform::Url& url, int status,
                             std::int64_t bytes) {
    // Checked first so that a disabled tally costs no path splitting.
    if (!isEnabled())
        return;
    auto [route, sessionID] = classify(method, url);
    Entry entry{route,    std::string(method.empty() ? "GET" : method), status, bytes, std::move(sessionID),
                url.query};
    std::lock_guard lock(mutex_);
    recorded_.push_back(std::move(entry));
}

} // namespace zentrova::kit
