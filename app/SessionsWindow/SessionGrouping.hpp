#pragma once
// What the sessions list shows of its rows: the filtered and searched rows, those rows grouped by
// folder with the background runs left out, and the background runs on their own. Pure functions.

#include "app/SessionsWindow/SessionFilter.hpp"
#include "app/SessionsWindow/SessionGroup.hpp"
#include "app/SessionsWindow/SessionItem.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

struct SessionGrouping {
    using Date = SessionItem::Date;

    /// The rows that pass the filter (by display status) and the search text, in input order.
    static std::vector<SessionItem> visibleItems(const std::vector<SessionItem>& items, SessionFilter filter,
                                                 const std::string& search, Date now);
    /// The visible rows that are not background runs, by folder: waiting first, then running, then
    /// the rest, newest first inside a rank; the groups newest first.
    static std::vector<SessionGroup> groups(const std::vector<SessionItem>& items, SessionFilter filter,
                                            const std::string& search, Date now);
    /// The visible rows that are background runs, newest first, then by id.
    static std::vector<SessionItem> backgroundItems(const std::vector<SessionItem>& items,
                                                    SessionFilter filter, const std::string& search,
                                                    Date now);
    /// The same over rows given by pointer (a list with one row shown otherwise need not be copied).
    static std::vector<SessionGroup> groups(const std::vector<const SessionItem*>& rows, SessionFilter filter,
                                            const std::string& search, Date now);
    static std::vector<SessionItem> backgroundItems(const std::vector<const SessionItem*>& rows,
                                                    SessionFilter filter, const std::string& search,
                                                    Date now);
    /// Not waiting, with a background reason (given or from its folder), and not an inferred one the
    /// user followed up.
    static bool isBackgroundRun(const SessionItem& item);
};

} // namespace zentrova::app
