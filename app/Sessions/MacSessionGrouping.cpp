#include "app/Sessions/MacSessionGrouping.hpp"

#include "domain/SessionListClassifier.hpp"
#include "kit/Mirror/BackgroundRunRules.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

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

bool passes(MacSessionFilter filter, const MacSessionStatus& shown) {
    switch (filter) {
    case MacSessionFilter::all:
        return true;
    case MacSessionFilter::running:
        return shown.value == MacSessionStatus::Case::running;
    case MacSessionFilter::waiting:
        return shown.value == MacSessionStatus::Case::waiting;
    }
    return true;
}

int rank(const MacSessionStatus& status) {
    switch (status.value) {
    case MacSessionStatus::Case::waiting:
        return 0;
    case MacSessionStatus::Case::running:
    case MacSessionStatus::Case::possiblyStuck:
        return 1;
    default:
        return 2;
    }
}

} // namespace

std::vector<MacSessionItem> MacSessionGrouping::visibleItems(const std::vector<MacSessionItem>& items,
                                                             MacSessionFilter filter,
                                                             const std::string& search, Date now) {
    const auto query = lowered(trimmed(search));
    std::vector<MacSessionItem> out;
    for (const auto& item : items) {
        if (!passes(filter, item.displayStatus(now)))
            continue;
        if (!query.empty()) {
            const bool found = lowered(item.title).find(query) != std::string::npos ||
                               lowered(item.project).find(query) != std::string::npos ||
                               lowered(item.projectDisplayName()).find(query) != std::string::npos ||
                               lowered(item.agentName).find(query) != std::string::npos;
            if (!found)
                continue;
        }
        out.push_back(item);
    }
    return out;
}

bool MacSessionGrouping::isBackgroundRun(const MacSessionItem& item) {
    if (item.status.isWaiting())
        return false;
    auto reason = item.backgroundReason;
    if (!reason)
        reason = kit::BackgroundRunRules::reasonFromDirectory(item.project);
    if (!reason)
        return false;
    return !(item.hasFollowUp && domain::SessionListClassifier::isInferredBackground(reason));
}

std::vector<MacSessionGroup> MacSessionGrouping::groups(const std::vector<MacSessionItem>& items,
                                                        MacSessionFilter filter, const std::string& search,
                                                        Date now) {
    std::vector<MacSessionGroup> groups;
    std::map<std::string, std::size_t> index;
    for (auto& item : visibleItems(items, filter, search, now)) {
        if (isBackgroundRun(item))
            continue;
        auto folder = item.folderPath();
        auto [it, fresh] = index.emplace(folder, groups.size());
        if (fresh)
            groups.push_back({folder, item.projectDisplayName(), {}});
        groups[it->second].items.push_back(std::move(item));
    }
    for (auto& group : groups)
        std::stable_sort(group.items.begin(), group.items.end(), [](const auto& a, const auto& b) {
            if (rank(a.status) != rank(b.status))
                return rank(a.status) < rank(b.status);
            if (a.lastActivity != b.lastActivity)
                return a.lastActivity > b.lastActivity;
            return a.id < b.id;
        });
    const auto newest = [](const MacSessionGroup& g) {
        auto best = Date::min();
        for (const auto& item : g.items)
            best = std::max(best, item.lastActivity);
        return best;
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
        const auto na = newest(a), nb = newest(b);
        if (na != nb)
            return na > nb;
        return std::strcoll(a.displayName.c_str(), b.displayName.c_str()) < 0;
    });
    return groups;
}

std::vector<MacSessionItem> MacSessionGrouping::backgroundItems(const std::vector<MacSessionItem>& items,
                                                                MacSessionFilter filter,
                                                                const std::string& search, Date now) {
    std::vector<MacSessionItem> out;
    for (auto& item : visibleItems(items, filter, search, now))
        if (isBackgroundRun(item))
            out.push_back(std::move(item));
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.lastActivity != b.lastActivity)
            return a.lastActivity > b.lastActivity;
        return a.id < b.id;
    });
    return out;
}

} // namespace zentrova::app
