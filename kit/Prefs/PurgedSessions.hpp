#pragma once
// Purged sessions: a purge turns a session id into a tombstone, so that the session does not come back
// through the relay's session listing or new messages. `PurgedSessions` is the one process-wide place
// that answers "is this session purged"; it forwards to one registered carrier (in memory by default,
// the account database's store when a host registers it).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace zentrova::kit {

using SessionIDSet = std::set<std::string, std::less<>>;

/// Where the purged session ids live. None of the operations fails: a carrier that writes somewhere
/// durable handles its own failures.
class SessionTombstoneCarrier {
public:
    virtual ~SessionTombstoneCarrier() = default;
    virtual SessionIDSet tombstones() const = 0;
    virtual void add(const SessionIDSet& ids) = 0;
    virtual void remove(const SessionIDSet& ids) = 0;
};

/// The default carrier: the ids in memory, under its own lock. Thread-safe.
class InMemorySessionTombstones final : public SessionTombstoneCarrier {
public:
    InMemorySessionTombstones() = default;
    InMemorySessionTombstones(const InMemorySessionTombstones&) = delete;
    InMemorySessionTombstones& operator=(const InMemorySessionTombstones&) = delete;

    SessionIDSet tombstones() const override;
    void add(const SessionIDSet& ids) override;
    void remove(const SessionIDSet& ids) override;

private:
    mutable std::mutex lock_;
    SessionIDSet ids_;
};

class PurgedSessions {
public:
    PurgedSessions() = delete;

    /// The earlier application's purged ids (a JSON array of texts) and its purge-migration flag.
    static constexpr std::string_view tombstonesKey = "zentrova.purgedSessions.v1";
    static constexpr std::string_view migrationKey = "zentrova.purgeMigration.v1";

    struct MigrationPlan {
        /// Sessions that become tombstones.
        SessionIDSet tombstone;
        /// Sessions whose local copies go without a tombstone.
        SessionIDSet storageOnly;
        friend bool operator==(const MigrationPlan&, const MigrationPlan&) = default;
    };

    /// Makes `carrier` current; the ids the previous carrier holds are added to it (the previous one is
    /// not cleared). The registry's lock is never held during a carrier call. Any thread.
    static void registerCarrier(std::shared_ptr<SessionTombstoneCarrier> carrier);
    /// Forgets the registered carrier: a fresh, empty in-memory carrier takes its place.
    static void unregister();

    static SessionIDSet tombstones();
    static bool isTombstoned(std::string_view sessionID);
    /// Duplicates collapse; an empty sequence still reaches the carrier.
    static void addTombstones(std::span<const std::string> ids);
    static void removeTombstones(std::span<const std::string> ids);
    static void addTombstones(std::initializer_list<std::string> ids) { addTombstones(std::span(ids)); }
    static void removeTombstones(std::initializer_list<std::string> ids) { removeTombstones(std::span(ids)); }

    /// The ids of the earlier value of `tombstonesKey`; empty for anything but a JSON array of texts.
    static SessionIDSet legacyTombstones(std::span<const std::uint8_t> bytes);

    /// An empty list of known machines never marks a machine unknown; neither does a missing or empty id.
    static bool isUnknownMachine(const std::optional<std::string>& machineID,
                                 const SessionIDSet& knownMachineIDs);
    static bool isExcluded(std::string_view sessionID, const std::optional<std::string>& machineID,
                           const SessionIDSet& knownMachineIDs, const SessionIDSet& tombstones);
    /// No plan until the machines are loaded.
    static std::optional<MigrationPlan>
    migrationPlan(const SessionIDSet& hiddenIDs, const SessionIDSet& unknownMachineIDs, bool machinesLoaded);

private:
    static std::shared_ptr<SessionTombstoneCarrier> current();
};

} // namespace zentrova::kit
