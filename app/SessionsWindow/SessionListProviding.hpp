#pragma once
// A session source of the sessions window: the live rows with whether the daemon answered, and the
// archived rows. Sources never fail: whatever cannot be read makes the list shorter.

#include "app/SessionsWindow/SessionItem.hpp"
#include "platform/runtime/Async.hpp"

#include <vector>

namespace zentrova::app {

class SessionListProviding {
public:
    using Date = SessionItem::Date;
    struct Listing {
        std::vector<SessionItem> items;
        /// The daemon answered the list call (an empty answer counts).
        bool daemonReachable = false;
        friend bool operator==(const Listing&, const Listing&) = default;
    };

    virtual ~SessionListProviding() = default;
    virtual platform::Async<std::vector<SessionItem>> archivedItems(Date now) = 0;
    virtual platform::Async<Listing> listSessions(Date now) = 0;
};

} // namespace zentrova::app
