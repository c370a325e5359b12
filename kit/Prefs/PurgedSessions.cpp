/*
 * Answers whether a session is purged by asking one current carrier, reached through a registry
 * that exists once per process. A query or change holds the registry lock just long enough to copy
 * the shared pointer, then calls the carrier outside it. Replacing the carrier follows the same
 * pattern. The remaining functions work on their arguments alone: they read the earlier stored
 * value, apply the exclusion rules and plan the migration.
 */
#include "kit/Prefs/PurgedSessions.hpp"

#include "platform/Json.hpp"

#include <utility>

namespace zentrova::kit {

SessionIDSet InMemorySessionTombstones::tombstones() const {
    std::lock_guard guard(lock_);
    return ids_;
}

void InMemorySessionTombstones::add(const SessionIDSet& ids) {
    std::lock_guard guard(lock_);
    ids_.insert(ids.begin(), ids.end());
}

void InMemorySessionTombstones::remove(const SessionIDSet& ids) {
    std::lock_guard guard(lock_);
    for (const auto& id : ids)
        ids_.erase(id);
}

namespace {

struct Registry {
    std::mutex lock;
    std::shared_ptr<SessionTombstoneCarrier> current = std::make_shared<InMemorySessionTombstones>();
};

// A local static is built on the first call, and the language makes that first call thread-safe.
Registry& registry() {
    static Registry shared;
    return shared;
}

SessionIDSet collapse(std::span<const std::string> ids) {
    return SessionIDSet(ids.begin(), ids.end());
}

} // namespace

// The returned copy shares ownership, so a carrier replaced by another thread stays alive until
// the running call is done with it.
std::shared_ptr<SessionTombstoneCarrier> PurgedSessions::current() {
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    return shared.current;
}

void PurgedSessions::registerCarrier(std::shared_ptr<SessionTombstoneCarrier> carrier) {
    std::shared_ptr<SessionTombstoneCarrier> previous;
    {
        auto& shared = registry();
        std::lock_guard guard(shared.lock);
        previous = std::exchange(shared.current, carrier);
    }
    // The copy runs after the swap, so an add that starts in the meantime already goes to the new
    // carrier.
    const auto carried = previous->tombstones();
    if (!carried.empty())
        carrier->add(carried);
}

void PurgedSessions::unregister() {
    auto fresh = std::make_shared<InMemorySessionTombstones>();
    std::shared_ptr<SessionTombstoneCarrier> forgotten;
    {
        auto& shared = registry();
        std::lock_guard guard(shared.lock);
        forgotten = std::exchange(shared.current, std::move(fresh));
    }
    // `forgotten` is released here, outside the lock: a database carrier may close work on release.
}

SessionIDSet PurgedSessions::tombstones() {
    return current()->tombstones();
}

// Copies the whole set for one lookup. To test many sessions, fetch tombstones() once and pass it
// to isExcluded.
bool PurgedSessions::isTombstoned(std::string_view sessionID) {
    return tombstones().contains(sessionID);
}

void PurgedSessions::addTombstones(std::span<const std::string> ids) {
    current()->add(collapse(ids));
}

void PurgedSessions::removeTombstones(std::span<const std::string> ids) {
    current()->remove(collapse(ids));
}

SessionIDSet PurgedSessions::legacyTombstones(std::span<const std::uint8_t> bytes) {
    const auto parsed =
        platform::json::tryParse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed || !parsed->is_array())
        return {};
    SessionIDSet ids;
    for (const auto& element : *parsed) {
        // One element that is not a string discards the ids gathered so far: ["a", 3] gives an
        // empty set, not {"a"}.
        if (!element.is_string())
            return {};
        ids.insert(element.get<std::string>());
    }
    return ids;
}

bool PurgedSessions::isUnknownMachine(const std::optional<std::string>& machineID,
                                      const SessionIDSet& knownMachineIDs) {
    if (knownMachineIDs.empty() || !machineID || machineID->empty())
        return false;
    return !knownMachineIDs.contains(*machineID);
}

bool PurgedSessions::isExcluded(std::string_view sessionID, const std::optional<std::string>& machineID,
                                const SessionIDSet& knownMachineIDs, const SessionIDSet& tombstones) {
    // A tombstone excludes the session even when its machine is known.
    if (tombstones.contains(sessionID))
        return true;
    return isUnknownMachine(machineID, knownMachineIDs);
}

std::optional<PurgedSessions::MigrationPlan>
PurgedSessions::migrationPlan(const SessionIDSet& hiddenIDs, const SessionIDSet& unknownMachineIDs,
                              bool machinesLoaded) {
    if (!machinesLoaded)
        return std::nullopt;
    // Hidden ids win over unknown machines, so the two sets never overlap: hidden {a, b} with
    // unknown {b, c} gives tombstone {a, b} and storageOnly {c}.
    MigrationPlan plan{hiddenIDs, {}};
    for (const auto& id : unknownMachineIDs)
        if (!hiddenIDs.contains(id))
            plan.storageOnly.insert(id);
    return plan;
}

} // namespace zentrova::kit
