#pragma once
// The calls the sync engine makes of its disk store. SyncDiskStore adopts it; a test wraps the real
// store in one of its own to fail a call on demand. None of the operations throws.

#include "kit/Sync/PersistedListCache.hpp"
#include "kit/Sync/PersistedOutboxMessage.hpp"
#include "kit/Sync/PersistedSessionMarkers.hpp"
#include "kit/Sync/PersistedSessionRecords.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

class RelayCursorPersisting;

class SyncDiskStoring {
public:
    using Outbox = std::map<std::string, std::vector<PersistedOutboxMessage>>;

    virtual ~SyncDiskStoring() = default;

    virtual Outbox loadOutbox() = 0;
    virtual bool saveOutbox(const Outbox& outbox) = 0;
    virtual bool outboxUnavailable() = 0;
    virtual PersistedListCache loadListCache() = 0;
    virtual void saveListCache(const PersistedListCache& cache) = 0;
    virtual void removeFromListCache(const std::set<std::string>& sessionIDs) = 0;
    virtual std::optional<PersistedSessionRecords> loadSessionRecords() = 0;
    virtual void saveSessionRecords(const PersistedSessionRecords& records) = 0;
    virtual SessionMarkersLoad loadSessionMarkers() = 0;
    virtual bool saveSessionMarkers(const PersistedSessionMarkers& markers) = 0;
    virtual std::map<std::string, std::string> loadSessionKeys() = 0;
    virtual void updateSessionKeys(const std::map<std::string, std::string>& keys,
                                   const std::set<std::string>& changed) = 0;
    virtual std::map<std::string, std::vector<std::string>> loadResentLocalIds() = 0;
    virtual void saveResentLocalIds(const std::map<std::string, std::vector<std::string>>& localIds) = 0;
    virtual std::map<std::string, std::string> loadPendingMachineNames() = 0;
    virtual void savePendingMachineNames(const std::map<std::string, std::string>& names) = 0;
    virtual void importLegacyRelayCursors(RelayCursorPersisting& store) = 0;
    virtual void deleteSession(const std::string& sessionId) = 0;
    virtual void wipeAll() = 0;
    virtual std::int64_t cacheUsage() = 0;
    virtual std::int64_t clearCache() = 0;
    virtual std::set<std::string> pendingKeyWrites() = 0;

protected:
    SyncDiskStoring() = default;
    SyncDiskStoring(const SyncDiskStoring&) = default;
    SyncDiskStoring& operator=(const SyncDiskStoring&) = default;
};

} // namespace zentrova::kit
