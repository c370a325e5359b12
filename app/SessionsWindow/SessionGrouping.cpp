#include "app/SessionsWindow/SessionGrouping.hpp"

#include "domain/SessionListClassifier.hpp"
#include "kit/Mirror/BackgroundRunRules.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>

namespace zentrova::app {

namespace {

std::string lowered(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

bool passes(SessionFilter filter, const SessionStatus& shown) {
    switch (filter) {
    case SessionFilter::all:
        return true;
    case SessionFilter::running:
        return shown.value == SessionStatus::Case::running;
    case SessionFilter::waiting:
        return shown.value == SessionStatus::Case::waiting;
    }
    return true;
}

int rank(const SessionStatus& status) {
    switch (status.value) {
    case SessionStatus::Case::waiting:
        return 0;
    case SessionStatus::Case::running:
    case SessionStatus::Case::possiblyStuck:
        return 1;
    default:
        return 2;
    }
}

/// What the rules read once per call rather than once per row: the process's folder rules and the
/// catch-all group's name (asked for at most once).
class GroupingContext {
public:
    const SessionItem::FolderRules rules = SessionItem::FolderRules::current();

    std::string displayName(const std::string& folder) {
        if (!folder.empty())
            return SessionItem::folderDisplayName(folder);
        if (!catchAll_)
            catchAll_ = SessionItem::folderDisplayName(folder);
        return *catchAll_;
    }

private:
    std::optional<std::string> catchAll_;
};

std::vector<const SessionItem*> pointersTo(const std::vector<SessionItem>& items) {
    std::vector<const SessionItem*> out;
    out.reserve(items.size());
    for (const auto& item : items)
        out.push_back(&item);
    return out;
}

/// The rows that pass the filter and the search, in input order, without copying them.
std::vector<const SessionItem*> visibleRows(const std::vector<const SessionItem*>& items,
                                            SessionFilter filter, const std::string& search,
                                            SessionItem::Date now, GroupingContext& context) {
    const auto query = lowered(trimmed(search));
    std::vector<const SessionItem*> out;
    out.reserve(items.size());
    for (const SessionItem* row : items) {
        const SessionItem& item = *row;
        if (!passes(filter, item.displayStatus(now)))
            continue;
        if (!query.empty()) {
            const bool found = lowered(item.title).find(query) != std::string::npos ||
                               lowered(item.project).find(query) != std::string::npos ||
                               lowered(context.displayName(item.folderPath(context.rules))).find(query) !=
                                   std::string::npos ||
                               lowered(item.agentName).find(query) != std::string::npos;
            if (!found)
                continue;
        }
        out.push_back(row);
    }
    return out;
}

} // namespace

std::vector<SessionItem> SessionGrouping::visibleItems(const std::vector<SessionItem>& items,
                                                       SessionFilter filter, const std::string& search,
                                                       Date now) {
    GroupingContext context;
    std::vector<SessionItem> out;
    for (const auto* item : visibleRows(pointersTo(items), filter, search, now, context))
        out.push_back(*item);
    return out;
}

bool SessionGrouping::isBackgroundRun(const SessionItem& item) {
    if (item.status.isWaiting())
        return false;
    auto reason = item.backgroundReason;
    if (!reason)
        reason = kit::BackgroundRunRules::reasonFromDirectory(item.project);
    if (!reason)
        return false;
    return !(item.hasFollowUp && domain::SessionListClassifier::isInferredBackground(reason));
}

std::vector<SessionGroup> SessionGrouping::groups(const std::vector<SessionItem>& items, SessionFilter filter,
                                                  const std::string& search, Date now) {
    return groups(pointersTo(items), filter, search, now);
}

std::vector<SessionItem> SessionGrouping::backgroundItems(const std::vector<SessionItem>& items,
                                                          SessionFilter filter, const std::string& search,
                                                          Date now) {
    return backgroundItems(pointersTo(items), filter, search, now);
}

std::vector<SessionGroup> SessionGrouping::groups(const std::vector<const SessionItem*>& items,
                                                  SessionFilter filter, const std::string& search, Date now) {
    // Rows are sorted as pointers and copied once into their groups; each group's newest time is
    // found once, not at every comparison.
    struct Pending {
        std::string folder;
        std::string displayName;
        std::vector<const SessionItem*> rows;
        Date newest = Date::min();
    };
    GroupingContext context;
    std::vector<Pending> pending;
    std::map<std::string, std::size_t> index;
    for (const auto* item : visibleRows(items, filter, search, now, context)) {
        if (isBackgroundRun(*item))
            continue;
        auto folder = item->folderPath(context.rules);
        auto [it, fresh] = index.emplace(folder, pending.size());
        if (fresh) {
            auto name = context.displayName(folder);
            pending.push_back({std::move(folder), std::move(name), {}, Date::min()});
        }
        auto& group = pending[it->second];
        group.rows.push_back(item);
        group.newest = std::max(group.newest, item->lastActivity);
    }
    for (auto& group : pending)
        std::stable_sort(group.rows.begin(), group.rows.end(), [](const auto* a, const auto* b) {
            if (rank(a->status) != rank(b->status))
                return rank(a->status) < rank(b->status);
            if (a->lastActivity != b->lastActivity)
                return a->lastActivity > b->lastActivity;
            return a->id < b->id;
        });
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        if (a.newest != b.newest)
            return a.newest > b.newest;
        return std::strcoll(a.displayName.c_str(), b.displayName.c_str()) < 0;
    });
    std::vector<SessionGroup> groups;
    groups.reserve(pending.size());
    for (auto& group : pending) {
        SessionGroup out{std::move(group.folder), std::move(group.displayName), {}};
        out.items.reserve(group.rows.size());
        for (const auto* row : group.rows)
            out.items.push_back(*row);
        groups.push_back(std::move(out));
    }
    return groups;
}

std::vector<SessionItem> SessionGrouping::backgroundItems(const std::vector<const SessionItem*>& items,
                                                          SessionFilter filter, const std::string& search,
                                                          Date now) {
    GroupingContext context;
    std::vector<const SessionItem*> rows;
    for (const auto* item : visibleRows(items, filter, search, now, context))
        if (isBackgroundRun(*item))
            rows.push_back(item);
    std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) {
        if (a->lastActivity != b->lastActivity)
            return a->lastActivity > b->lastActivity;
        return a->id < b->id;
    });
    std::vector<SessionItem> out;
    out.reserve(rows.size());
    for (const auto* row : rows)
        out.push_back(*row);
    return out;
}

} // namespace zentrova::app
