/*
 * Defines the abstract boundary between the sync engine and whatever keeps its state on disk, and
 * a pass-through implementation of it. State moves mainly as whole values, a load and a save
 * sharing one type, while session keys are saved together with the set of ids that changed. The
 * forwarder keeps nothing of its own beyond a shared handle to the wrapped store, so a subclass
 * sees a call before the real store does and can answer it itself.
 */
#pragma once
// The calls the sync engine makes of its disk store. SyncDiskStore adopts it; a test wraps the real
// store (through SyncDiskStoreForwarder) to fail or count a call on demand. None of the operations throws.

#include "kit/Sync/PersistedListCache.hpp"
#include "kit/Sync/PersistedOutboxMessage.hpp"
#include "kit/Sync/PersistedSessionMarkers.hpp"
#include "kit/Sync/PersistedSessionRecords.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::kit {

class RelayCursorPersisting;

class SyncDiskStoring {
public:
    using Outbox = std::map<std::string, std::vector<PersistedOutboxMessage>>;

    virtual ~SyncDiskStoring() = default;

    virtual Outbox loadOutbox() = 0;
    virtual bool saveOutbox(const Outbox& outbox) = 0;
    // An empty map from `loadOutbox()` cannot by itself tell an empty outbox from one that could
    // not be read, so the caller asks here as well.
    virtual bool outboxUnavailable() = 0;
    virtual PersistedListCache loadListCache() = 0;
    virtual void saveListCache(const PersistedListCache& cache) = 0;
    virtual void removeFromListCache(const std::set<std::string>& sessionIDs) = 0;
    // The optional separates having no records to give from a records value whose contents are
    // empty.
    virtual std::optional<PersistedSessionRecords> loadSessionRecords() = 0;
    virtual void saveSessionRecords(const PersistedSessionRecords& records) = 0;
    virtual SessionMarkersLoad loadSessionMarkers() = 0;
    virtual bool saveSessionMarkers(const PersistedSessionMarkers& markers) = 0;
    virtual std::map<std::string, std::string> loadSessionKeys() = 0;
    // `changed` tells the store which ids differ, so it need not compare `keys` with what it
    // holds.
    virtual void updateSessionKeys(const std::map<std::string, std::string>& keys,
                                   const std::set<std::string>& changed) = 0;
    virtual std::map<std::string, std::vector<std::string>> loadResentLocalIds() = 0;
    virtual void saveResentLocalIds(const std::map<std::string, std::vector<std::string>>& localIds) = 0;
    virtual std::map<std::string, std::string> loadPendingMachineNames() = 0;
    virtual void savePendingMachineNames(const std::map<std::string, std::string>& names) = 0;
    // `store` is a non-const reference, so the import can write into the caller's object, which
    // must outlive the call.
    virtual void importLegacyRelayCursors(RelayCursorPersisting& store) = 0;
    virtual void deleteSession(const std::string& sessionId) = 0;
    virtual void wipeAll() = 0;
    virtual std::int64_t cacheUsage() = 0;
    virtual std::int64_t clearCache() = 0;
    virtual std::set<std::string> pendingKeyWrites() = 0;

protected:
    // Copying is protected so that a store cannot be sliced through the base, while derived
    // classes stay copyable. The default constructor has to be declared because declaring the copy
    // constructor suppresses the implicit one.
    SyncDiskStoring() = default;
    SyncDiskStoring(const SyncDiskStoring&) = default;
    SyncDiskStoring& operator=(const SyncDiskStoring&) = default;
};

/// Hands every call to another store: a wrapper that counts or fails some calls overrides only those.
class SyncDiskStoreForwarder : public SyncDiskStoring {
public:
    // `real` must not be null: each forwarding call dereferences it without a check.
    explicit SyncDiskStoreForwarder(std::shared_ptr<SyncDiskStoring> real)
        : real_(std::move(real)) {}

    // Calls the wrapped store makes on itself do not come back through this object, so an override
    // in a subclass sees only calls made on the wrapper.
    Outbox loadOutbox() override { return real_->loadOutbox(); }
    bool saveOutbox(const Outbox& outbox) override { return real_->saveOutbox(outbox); }
    bool outboxUnavailable() override { return real_->outboxUnavailable(); }
    PersistedListCache loadListCache() override { return real_->loadListCache(); }
    void saveListCache(const PersistedListCache& cache) override { real_->saveListCache(cache); }
    void removeFromListCache(const std::set<std::string>& ids) override { real_->removeFromListCache(ids); }
    std::optional<PersistedSessionRecords> loadSessionRecords() override {
        return real_->loadSessionRecords();
    }
    void saveSessionRecords(const PersistedSessionRecords& records) override {
        real_->saveSessionRecords(records);
    }
    SessionMarkersLoad loadSessionMarkers() override { return real_->loadSessionMarkers(); }
    bool saveSessionMarkers(const PersistedSessionMarkers& markers) override {
        return real_->saveSessionMarkers(markers);
    }
    std::map<std::string, std::string> loadSessionKeys() override { return real_->loadSessionKeys(); }
    void updateSessionKeys(const std::map<std::string, std::string>& keys,
                           const std::set<std::string>& changed) override {
        real_->updateSessionKeys(keys, changed);
    }
    std::map<std::string, std::vector<std::string>> loadResentLocalIds() override {
        return real_->loadResentLocalIds();
    }
    void saveResentLocalIds(const std::map<std::string, std::vector<std::string>>& ids) override {
        real_->saveResentLocalIds(ids);
    }
    std::map<std::string, std::string> loadPendingMachineNames() override {
        return real_->loadPendingMachineNames();
    }
    void savePendingMachineNames(const std::map<std::string, std::string>& names) override {
        real_->savePendingMachineNames(names);
    }
    void importLegacyRelayCursors(RelayCursorPersisting& store) override {
        real_->importLegacyRelayCursors(store);
    }
    void deleteSession(const std::string& sessionId) override { real_->deleteSession(sessionId); }
    void wipeAll() override { real_->wipeAll(); }
    std::int64_t cacheUsage() override { return real_->cacheUsage(); }
    std::int64_t clearCache() override { return real_->clearCache(); }
    std::set<std::string> pendingKeyWrites() override { return real_->pendingKeyWrites(); }

protected:
    // Protected so that an override can count a call and still pass it on. Copies of a forwarder
    // share the same wrapped store.
    std::shared_ptr<SyncDiskStoring> real_;
};

} // namespace zentrova::kit
