#pragma once
// The remembered prompt keys of the de-duplication with an index by time beside them, so that
// dropping expired keys and making room in a full map cost a few tree steps instead of a pass over
// every key. Holds the same map that is loaded and saved (key -> time last recorded).

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace zentrova::watch {

class PushPromptSeen {
public:
    PushPromptSeen() = default;
    explicit PushPromptSeen(std::map<std::string, double> entries);
    PushPromptSeen(const PushPromptSeen& other);
    PushPromptSeen& operator=(const PushPromptSeen& other);
    PushPromptSeen(PushPromptSeen&&) noexcept = default;
    PushPromptSeen& operator=(PushPromptSeen&&) noexcept = default;

    const std::map<std::string, double>& entries() const { return entries_; }
    /// The map, leaving this empty.
    std::map<std::string, double> release();
    std::size_t size() const { return entries_.size(); }
    bool contains(const std::string& key) const { return entries_.contains(key); }

    /// Drops every key recorded `window` or more before `now` (seconds, as the times are kept).
    void dropOlderThan(std::chrono::duration<double> window, double now);
    /// Drops the oldest keys (by time, then by key) until at most `count` remain.
    void keepNewest(std::size_t count);
    /// Records `key` at `time`, replacing an earlier time.
    void record(const std::string& key, double time);

private:
    void rebuildIndex();

    using Entries = std::map<std::string, double>;
    // (time, entry) of every entry, ordered by time, then by key: oldest first.
    using Stamp = std::pair<double, Entries::iterator>;
    struct OlderFirst {
        bool operator()(const Stamp& a, const Stamp& b) const {
            if (a.first != b.first)
                return a.first < b.first;
            return a.second->first < b.second->first;
        }
    };

    Entries entries_;
    std::set<Stamp, OlderFirst> byTime_;
};

} // namespace zentrova::watch
