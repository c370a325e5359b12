#pragma once
// The sync engine's local state for one account in one private directory: the sealed outbox and list
// cache, the plain session records, markers, resent ids, pending machine names and legacy session
// keys, and the one-time import of the legacy relay cursor files; it fronts the session keys store.
// Several instances may be open on one directory: the two sealed files are guarded by process-wide
// locks and by a digest of the bytes each instance last saw, so a sealed file someone else changed,
// or one that cannot be read, is never overwritten.
//
// Each instance runs its operations one at a time under a mutex of its own (a caller blocks until
// its operation is done); an operation must not be started from inside another of the same instance,
// which a debug check refuses. No operation throws.

#include "kit/Credentials/Credentials.hpp"
#include "kit/Sync/PersistedListCache.hpp"
#include "kit/Sync/PersistedOutboxMessage.hpp"
#include "kit/Sync/PersistedSessionMarkers.hpp"
#include "kit/Sync/PersistedSessionRecords.hpp"
#include "kit/Sync/SyncDiskStoring.hpp"
#include "platform/crypto/Bytes.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zentrova::kit {

class AESGCMEnvelopeKey;
class RelayCursorPersisting;
class SessionKeysStore;

class SyncDiskStore final : public SyncDiskStoring {
public:
    using Outbox = SyncDiskStoring::Outbox;
    using Digest = std::array<std::uint8_t, 32>;
    /// Milliseconds since 1970, for the names of files moved aside.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::string_view outboxHeader = "ZVQ1";
    static constexpr std::string_view listHeader = "ZVL1";
    static constexpr std::string_view outboxKeyLabel = "Tarnish/PendingSends/s2";
    static constexpr std::string_view listKeyLabel = "Quills/RosterShade/g4";

    /// Opens the store in `directory`, or in "Zentrova/Sync" under the Application Support directory
    /// when none is given, creating it (0700) when missing; derives the two file keys from the
    /// credentials (none without); moves a legacy "SessionKeys.json" into `sessionKeysStore` when one
    /// is given. Never fails: a directory that cannot be made shows later as failed writes.
    SyncDiskStore(std::optional<std::filesystem::path> directory,
                  std::shared_ptr<SessionKeysStore> sessionKeysStore,
                  const std::optional<Credentials>& credentials, Clock now = {});
    ~SyncDiskStore() override;
    SyncDiskStore(const SyncDiskStore&) = delete;
    SyncDiskStore& operator=(const SyncDiskStore&) = delete;

    const std::filesystem::path& root() const { return root_; }

    /// HKDF-SHA256 of the account secret, salted with `label`, over the server URL without leading
    /// and trailing "/": the 32-byte key of one sealed file.
    static platform::Bytes scopeKey(const Credentials& credentials, std::string_view label);

    // The outbox ("Outbox.json", sealed).
    /// Every session's messages as stored; empty when the file is missing or unusable (then
    /// `outboxUnavailable` is true).
    Outbox loadOutbox() override;
    /// True when written, or when an empty map left no file; false when refused or failed.
    bool saveOutbox(const Outbox& outbox) override;
    /// The outbox file exists but cannot be read, or changed since this instance last saw it; saves
    /// are refused until a successful load.
    bool outboxUnavailable() override;

    // The list cache ("ListCache.json", sealed) and the session records ("SessionRecords.json").
    /// Empty lists when the cache is missing, unusable, plain legacy or there are no credentials.
    PersistedListCache loadListCache() override;
    /// Skipped silently when there are no credentials, the cache is unusable or changed elsewhere.
    void saveListCache(const PersistedListCache& cache) override;
    /// Rewrites the cache without those sessions, only when one of them was there.
    void removeFromListCache(const std::set<std::string>& sessionIDs) override;
    /// Nothing when missing or unreadable; a file that does not decode is moved aside.
    std::optional<PersistedSessionRecords> loadSessionRecords() override;
    void saveSessionRecords(const PersistedSessionRecords& records) override;

    // Plain files.
    /// A file that does not decode is moved aside and reported as corrupt.
    SessionMarkersLoad loadSessionMarkers() override;
    /// True when written.
    bool saveSessionMarkers(const PersistedSessionMarkers& markers) override;
    /// The legacy file's keys with the session keys store's laid over them (the file's alone when
    /// the store fails or there is none).
    std::map<std::string, std::string> loadSessionKeys() override;
    /// Stores the keys of `changed` (and of earlier changes that failed to be stored) from `keys`,
    /// removing those absent from it; a failed store keeps them pending for the next update.
    void updateSessionKeys(const std::map<std::string, std::string>& keys,
                           const std::set<std::string>& changed) override;
    std::map<std::string, std::vector<std::string>> loadResentLocalIds() override;
    void saveResentLocalIds(const std::map<std::string, std::vector<std::string>>& localIds) override;
    std::map<std::string, std::string> loadPendingMachineNames() override;
    /// An empty map removes the file.
    void savePendingMachineNames(const std::map<std::string, std::string>& names) override;
    /// Hands "RelayAck.json" and "RelayHistory.json" (empty when unreadable) to `store` once any of
    /// the three legacy cursor files exists, then renames each to "<name>.migrated".
    void importLegacyRelayCursors(RelayCursorPersisting& store) override;
    /// Forgets the session's outbox entries (unless the outbox changed elsewhere), keys and resent ids.
    void deleteSession(const std::string& sessionId) override;

    /// Empties the directory and the session keys store.
    void wipeAll() override;
    /// The bytes of the list cache and the session records.
    std::int64_t cacheUsage() override;
    /// Removes both and returns the list cache's former size.
    std::int64_t clearCache() override;

    /// Session ids whose key change is not stored yet.
    std::set<std::string> pendingKeyWrites() override;

private:
    /// Holds the instance's mutex for one operation; in debug builds, starting an operation from
    /// inside another on the same thread stops the program instead of deadlocking.
    class Serial {
    public:
        explicit Serial(SyncDiskStore& store);
        ~Serial();
        Serial(const Serial&) = delete;
        Serial& operator=(const Serial&) = delete;

    private:
        static std::mutex& unlessReentered(SyncDiskStore& store);

        SyncDiskStore& store_;
        std::lock_guard<std::mutex> lock_;
    };
    enum class DigestCheck { passes, fails, unreadable };

    /// Process-wide: every access to "Outbox.json" holds the first, to "ListCache.json" the second;
    /// when both are held, the outbox lock is taken first.
    static std::mutex& outboxLock();
    static std::mutex& listLock();

    std::filesystem::path file(std::string_view name) const { return root_ / std::string(name); }
    static std::optional<Digest> digestOf(std::string_view bytes);
    static DigestCheck checkDigest(const std::filesystem::path& path, const std::optional<Digest>& known);
    /// Seals `json` under `key` behind `header` and writes it privately; the bytes written.
    static std::optional<std::string> writeSealed(const std::filesystem::path& path, std::string_view header,
                                                  AESGCMEnvelopeKey& key, const std::string& json);
    static bool writePlain(const std::filesystem::path& path, const std::string& json);
    void moveAside(const std::filesystem::path& path) const;
    static std::int64_t sizeOf(const std::filesystem::path& path);

    std::optional<Outbox> readOutboxLocked();
    bool saveOutboxLocked(const Outbox& outbox);
    std::optional<PersistedListCache> readListLocked();
    void writeListLocked(const PersistedListCache& cache);

    std::filesystem::path root_;
    std::shared_ptr<SessionKeysStore> sessionKeysStore_;
    Clock now_;
    std::mutex queue_;
    std::atomic<std::thread::id> runningOn_{};
    std::set<std::string> pendingKeyWrites_;
    /// The file keys with their cipher contexts, used under the instance's mutex only.
    std::unique_ptr<AESGCMEnvelopeKey> outboxKey_;
    std::unique_ptr<AESGCMEnvelopeKey> listKey_;
    std::optional<Digest> listDigest_;
    bool listReadUnavailable_ = false;
    std::optional<Digest> outboxDigest_;
    bool outboxReadUnavailable_ = false;
    /// The plain text sealed in the outbox file by this instance's last write, while that file is
    /// the one `outboxDigest_` stands for: a save of the same text writes nothing.
    std::optional<std::string> outboxWrittenText_;
};

} // namespace zentrova::kit
