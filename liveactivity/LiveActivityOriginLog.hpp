#pragma once
// The sessions started from this device, most recent first: only they get a live activity. At most
// 40 ids, trimmed, none empty, none twice; kept in the user-defaults store the caller passes.

#include "platform/DefaultsStore.hpp"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::activity {

class LiveActivityOriginLog {
public:
    static constexpr std::string_view defaultsKey = "zentrova.liveActivities.originSessions";
    static constexpr std::size_t limit = 40;

    LiveActivityOriginLog() = default;
    explicit LiveActivityOriginLog(const std::vector<std::string>& sessionIDs);

    /// An absent value or one that is not a list of texts reads as empty.
    static LiveActivityOriginLog load(const platform::DefaultsStore& defaults);
    void save(platform::DefaultsStore& defaults) const;

    const std::vector<std::string>& sessionIDs() const { return sessionIDs_; }
    bool contains(std::string_view id) const;
    std::set<std::string> trackedSessionIDs() const { return {sessionIDs_.begin(), sessionIDs_.end()}; }

    /// Moves the trimmed id to the front; a blank id changes nothing.
    void mark(std::string_view id);
    void forget(std::string_view id);
    /// Keeps only ids in `known`; an empty set changes nothing. True when something was removed.
    bool prune(const std::set<std::string>& known);
    /// Renames ids; true when anything changed.
    bool rekey(const std::map<std::string, std::string>& renames);

    friend bool operator==(const LiveActivityOriginLog&, const LiveActivityOriginLog&) = default;

private:
    static std::vector<std::string> cleaned(const std::vector<std::string>& ids);
    std::vector<std::string> sessionIDs_;
};

} // namespace zentrova::activity
