#pragma once
// An opt-in, process-wide tally of completed relay requests, sorted into routes by URL path, with
// counts per route and per session and sums of response bytes. Off at start; while off, requests
// leave no trace.

#include "platform/Url.hpp"
#include "platform/WireEnum.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::kit {

class NetworkCounters {
public:
    enum class Route { sessionList, sessionsByIDs, sessionsActive, messages, messagesSend, ack, kv, other };
    static constexpr auto routeNames = platform::makeWireTable<Route>(
        std::pair{Route::sessionList, "sessions"}, std::pair{Route::sessionsByIDs, "sessions-ids"},
        std::pair{Route::sessionsActive, "sessions-active"}, std::pair{Route::messages, "messages"},
        std::pair{Route::messagesSend, "messages-send"}, std::pair{Route::ack, "ack"},
        std::pair{Route::kv, "kv"}, std::pair{Route::other, "other"});

    struct Entry {
        Route route = Route::other;
        std::string method;
        int status = 0;
        std::int64_t bytes = 0;
        std::optional<std::string> sessionID;
        std::string query;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    NetworkCounters() = default;
    NetworkCounters(const NetworkCounters&) = delete;
    NetworkCounters& operator=(const NetworkCounters&) = delete;

    static NetworkCounters& shared();

    /// Turning counting off also forgets what was recorded.
    void setEnabled(bool enabled);
    bool isEnabled() const;
    void reset();
    std::vector<Entry> entries() const;
    /// Entries of `route`; with a session id, only those of that session.
    int count(Route route, const std::optional<std::string>& sessionID = std::nullopt) const;
    /// Response bytes of `route`, or of every route.
    std::int64_t bytes(const std::optional<Route>& route = std::nullopt) const;

    /// The route of a request and, for message requests, its session id.
    static std::pair<Route, std::optional<std::string>> classify(std::string_view method,
                                                                 const platform::Url& url);
    /// Appends one entry for a completed exchange when counting is on.
    void record(std::string_view method, const platform::Url& url, int status, std::int64_t bytes);

private:
    mutable std::mutex mutex_;
    bool enabled_ = false;
    std::vector<Entry> recorded_;
};

} // namespace zentrova::kit
