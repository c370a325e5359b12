#pragma once
// The phone's short-lived memory of the computer's inject documents (status, bridge key, capability,
// open sessions, notify state), read far more often than they change. Each key prefix has a time to
// live, longer for a slot a realtime push wrote or confirmed; a status slot is served only while the
// push channel vouches for it. Versions never go backwards: an older read or push never replaces a
// newer entry. One lock guards the slots; nothing is called out while it is held.

#include "kit/KeyValue/KeyValueEntry.hpp"
#include "platform/runtime/Clock.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct RealtimeKVChange;

class TerminalKVCache {
public:
    using Now = std::function<platform::Clock::WallTime()>;

    struct Lookup {
        /// False: the caller must fetch.
        bool hit = false;
        /// On a hit, the entry, or nothing when the key is known not to exist.
        std::optional<KeyValueEntry> entry;
    };

    /// `now` (the wall clock the times to live age against) must not block; it is called under the
    /// lock. Throws std::invalid_argument without one.
    explicit TerminalKVCache(Now now);

    /// Seconds a slot of `key` is served, or nothing when such a slot is never served.
    static std::optional<double> ttl(std::string_view key, bool pushed);

    Lookup cached(const std::string& key) const;
    /// Records a fetched entry, or its absence; a lower version than the cached entry's is ignored.
    void store(const std::string& key, std::optional<KeyValueEntry> entry);
    /// Takes in one realtime "kv-batch-update"; returns, in order, the sessions whose status document
    /// was written (a deleted status is cached as absent but not reported).
    std::vector<std::string> apply(const std::vector<RealtimeKVChange>& changes);
    /// The push channel was lost: every slot ages against the shorter time to live from now on.
    void markAllUnpushed();
    /// Forgets the key, so that its next read goes to the network.
    void remove(const std::string& key);

private:
    struct Slot {
        std::optional<KeyValueEntry> entry;
        platform::Clock::WallTime fetchedAt;
        bool pushed = false;
    };

    Now now_;
    mutable std::mutex mutex_;
    std::map<std::string, Slot, std::less<>> slots_;
};

} // namespace zentrova::kit
