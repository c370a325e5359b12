#pragma once
// Remembers, per session and across launches, the holes in relay history that are finished with
// (filled or given up), so they are never worked on again. Kept in the user-defaults store as a
// dictionary from session id to the sorted array of its gap keys, trimmed to 2000 keys in all.

#include "platform/DefaultsStore.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::kit {

class RelayGapLedger {
public:
    static constexpr std::string_view defaultsKey = "zentrova.relay.closedGaps.v1";
    static constexpr std::size_t maxKeys = 2000;

    /// Loads the stored form; a value of any other shape starts the ledger empty. Without a store the
    /// ledger lives in memory only.
    explicit RelayGapLedger(std::shared_ptr<platform::DefaultsStore> defaults);

    bool isClosed(const std::string& sessionId, const std::string& key) const;
    /// Records the key, trims other sessions (lowest id first) while over the cap, and persists.
    void close(const std::string& sessionId, const std::string& key);
    /// Forgets the closed keys of the given sessions, persisting only when one had any.
    void forget(const std::set<std::string>& sessionIds);
    /// Forgets every closed key and persists.
    void forgetAll();

private:
    void persistLocked();

    mutable std::mutex mutex_;
    std::shared_ptr<platform::DefaultsStore> defaults_;
    std::map<std::string, std::set<std::string>> closed_;
};

} // namespace zentrova::kit
