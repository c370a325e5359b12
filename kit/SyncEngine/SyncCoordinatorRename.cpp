// Renaming a computer from the phone and removing it from the account. A rename is a pending name
// intent, saved at once and shown at once, pushed to the relay as a compare-and-set write of the
// computer's metadata document and retried in the background until the name is there, the computer is
// gone or a newer rename replaces it; the caller waits at most 2.5 s for the first push. Generations
// keep an older push from recording over a newer intent.

#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/PersistedListCache.hpp"
#include "kit/Sync/RenameOnce.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

using platform::Json;

/// Writes of one push, version races and busy answers together.
constexpr int machineNamePushWrites = 5;
/// Soft failures in a row after which a computer's name is no longer retried by itself.
constexpr int machineNameGiveUpFailures = 6;
constexpr std::string_view machineNotFoundText = "Machine not found";
constexpr std::string_view metadataKind = "machine metadata";

// A computer without a counter reads as 0, and the lookup adds no entry. The first rename
// therefore runs under 1, while a pending name whose id has no counter is pushed under 0 and still
// matches itself.
int generationOf(const std::map<std::string, int>& generations, const std::string& machineId) {
    auto found = generations.find(machineId);
    return found == generations.end() ? 0 : found->second;
}

/// The decrypted metadata object; nothing when it cannot be read. No metadata is an empty object.
std::optional<Json> metadataObject(const SessionCrypto& crypto, const std::optional<std::string>& metadata) {
    // A computer without metadata can still be named: the push adds the name to this empty object
    // and writes it as the first document. An empty optional, by contrast, makes the push stop
    // without writing.
    if (!metadata)
        return Json::object();
    auto sealed = SessionCrypto::decodeBase64(*metadata);
    if (!sealed)
        return std::nullopt;
    platform::Bytes plain;
    try {
        plain = crypto.encryptor()->decrypt(*sealed);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto object = platform::json::tryParse(platform::textOf(plain));
    // Valid JSON that is not an object, such as an array, counts as unreadable too, because the
    // push looks up and edits the name by key.
    if (!object || !object->is_object())
        return std::nullopt;
    return object;
}

} // namespace

// Doubles the wait from 10 s with the failure count: 0 gives 10 s, 1 gives 20 s, 3 gives 80 s, 4
// gives 160 s. Five would give 320 s, so from there the 300 s cap is returned directly, which also
// keeps the shift small. A negative count is treated as 0.
std::chrono::seconds SyncCoordinator::machineNameRetryDelay(int highestFailureCount) {
    constexpr std::chrono::seconds longest{300};
    if (highestFailureCount >= 5)
        return longest;
    return std::min(longest, std::chrono::seconds(10) * (1 << std::max(0, highestFailureCount)));
}

// Bounds the wait the relay asks for: 50 ms becomes 200 ms, so a push does not hammer a busy
// relay, and 5000 ms becomes 2000 ms, so it does not stall on one answer.
std::chrono::milliseconds SyncCoordinator::machineNameBusyWait(std::int64_t retryAfterMs) {
    return std::chrono::milliseconds(std::clamp<std::int64_t>(retryAfterMs, 200, 2000));
}

// Throws when the computer is unknown or the first push is rejected. Otherwise it answers synced
// when the name is on the relay in time, and queued when the name stays pending for the background
// retry.
platform::Async<MachineRenameOutcome> SyncCoordinator::renameMachine(std::string machineId,
                                                                     std::optional<std::string> displayName) {
    std::function<platform::Async<MachineRenameOutcome>()> body =
        [this, &machineId, &displayName]() -> platform::Async<MachineRenameOutcome> {
        if (!machineRecords.contains(machineId))
            throw MachineRenameError();
        // A missing name and one made of spaces both become the empty string, which
        // pushMachineName takes as a request to remove the display name.
        auto name = platform::text::trim(displayName.value_or(""), platform::text::isSpaceOrNewline);
        std::optional<std::string> previous;
        if (auto pending = pendingMachineNames.find(machineId); pending != pendingMachineNames.end())
            previous = pending->second;
        // Raising the generation before the push starts is what retires an older push: when it
        // next wakes it finds a different number and ends as superseded. Clearing the failure
        // count and the give-up mark lets a computer that was no longer retried be tried again
        // under its new name.
        const int generation = generationOf(machineNameGeneration, machineId) + 1;
        machineNameGeneration[machineId] = generation;
        machineNameFailures.erase(machineId);
        machineNameGaveUp.erase(machineId);
        pendingMachineNames[machineId] = name;
        disk->savePendingMachineNames(pendingMachineNames);
        rebuildMachines();

        // The push and a first-attempt timer race; the push goes on when the timer wins.
        auto once = std::make_shared<RenameOnce>();
        // Captures copies of the id, name and generation, since the push may still be running
        // after the rename has answered its caller and its own locals are gone.
        std::function<platform::Async<void>()> push = [this, once, machineId, name,
                                                       generation]() -> platform::Async<void> {
            std::optional<MachineNamePush> result;
            try {
                result = co_await pushAndRecord(machineId, name, generation);
            } catch (const std::exception&) {
                // A push ended by the engine's stop answers like the timer.
            }
            once->resume(result);
        };
        spawn(std::move(push));
        platform::Sleeper* timerSleeper = &sleeper;
        std::function<platform::Async<void>()> timer = [once, timerSleeper]() -> platform::Async<void> {
            co_await timerSleeper->sleepUnlessCancelled(machineRenameFirstAttempt);
            once->resume(std::nullopt);
        };
        auto timerTask = platform::Runtime::spawn(strand(), std::move(timer));
        auto first = co_await once->wait();
        // The caller has its answer, so the timer has nothing left to decide. The push is left
        // alone and records its own result through pushAndRecord.
        timerTask.cancel();

        if (first == MachineNamePush::synced)
            co_return MachineRenameOutcome::synced;
        if (first == MachineNamePush::rejected) {
            // The rejected push has already erased the pending name, so a name that was pending
            // before this rename has to be put back by hand. The generation check keeps this from
            // overwriting the intent of a rename made in the meantime.
            if (previous && generationOf(machineNameGeneration, machineId) == generation) {
                pendingMachineNames[machineId] = *previous;
                disk->savePendingMachineNames(pendingMachineNames);
                rebuildMachines();
            }
            throw MachineRenameError();
        }
        // Reached for a transient, soft or superseded result and when the timer won. If a push
        // still under way succeeds before the retry wakes, the intent is gone by then and the
        // retry finds nothing to do for it.
        scheduleMachineNameRetry();
        co_return MachineRenameOutcome::queued;
    };
    co_return co_await isolated<MachineRenameOutcome>(std::move(body));
}

// Returns a copy taken inside the engine's isolation. An empty string as value means that the
// display name is waiting to be removed.
platform::Async<std::map<std::string, std::string>> SyncCoordinator::pendingMachineNameIntents() {
    std::function<platform::Async<std::map<std::string, std::string>>()> body =
        [this]() -> platform::Async<std::map<std::string, std::string>> { co_return pendingMachineNames; };
    co_return co_await isolated<std::map<std::string, std::string>>(std::move(body));
}

// Gives names that were given up another chance by clearing the counts and marks first. When a
// flush is already running, flushQueuedMachineNames returns at once, and the running one sees the
// cleared marks for the names it has yet to reach.
platform::Async<void> SyncCoordinator::flushPendingMachineNames() {
    std::function<platform::Async<void>()> body = [this]() -> platform::Async<void> {
        machineNameFailures.clear();
        machineNameGaveUp.clear();
        co_await flushQueuedMachineNames();
    };
    co_await isolated(std::move(body));
}

// Runs up to five rounds of read, edit and conditional write. Each round checks the generation,
// decrypts the document in hand, changes just the display name and sends it with the version it
// was based on. The intent is erased here on success or rejection; counting failures is left to
// pushAndRecord.
platform::Async<MachineNamePush> SyncCoordinator::pushMachineName(std::string machineId, std::string name,
                                                                  int generation) {
    assertOnStrand();
    auto record = machineRecords.find(machineId);
    if (record == machineRecords.end()) {
        dropMachineNameIntent(machineId, generation);
        co_return MachineNamePush::rejected;
    }
    auto key = machineCryptos.find(machineId);
    // Without a key the document can be neither read nor sealed. Transient keeps the name pending
    // and does not count towards giving up.
    if (key == machineCryptos.end())
        co_return MachineNamePush::transient;
    // Copies are taken because the record and key entries may change or disappear while the push
    // is suspended, which would leave the iterators dangling.
    const SessionCrypto crypto = key->second;
    std::optional<std::string> current = record->second.metadata;
    std::int64_t expectedVersion = record->second.metadataVersion;
    int attempt = 0;
    std::optional<MachineNamePush> outcome;
    while (!outcome) {
        // Checked in every round, since the write and the busy wait both suspend and a newer
        // rename can run meanwhile.
        if (generationOf(machineNameGeneration, machineId) != generation) {
            outcome = MachineNamePush::superseded;
            break;
        }
        auto document = metadataObject(crypto, current);
        if (!document) {
            // Nothing is written over a document the phone cannot read.
            MetadataWriteBackGuardLog::abortedOnce(metadataKind, machineId);
            outcome = MachineNamePush::softFailure;
            break;
        }
        // A missing or non-text name reads as empty, so removing a name that is not there ends as
        // synced without a write. The same comparison ends the push when a version race shows that
        // the relay's document already carries the name.
        auto shown = document->find("displayName");
        std::string currentName =
            shown != document->end() && shown->is_string() ? shown->get<std::string>() : "";
        if (currentName == name) {
            finishMachineNameIntent(machineId, generation);
            outcome = MachineNamePush::synced;
            break;
        }
        // The rest of the decrypted document is sent back as it was read, so a rename does not
        // lose other fields. An empty name removes the key instead of storing an empty text.
        if (name.empty())
            document->erase("displayName");
        else
            (*document)["displayName"] = name;
        std::string sealed;
        try {
            sealed = crypto.encryptMetadataDictionary(*document);
        } catch (const std::exception&) {
            outcome = MachineNamePush::transient;
            break;
        }

        std::optional<RealtimeMetadataUpdate> update;
        std::optional<std::int64_t> busyRetryMs;
        try {
            update = co_await realtime->updateMachineMetadata(machineId, expectedVersion, sealed);
        } catch (const PeltoRealtimeError& error) {
            using Code = PeltoRealtimeError::Code;
            // Sorts errors by what a retry can achieve. Busy leaves the outcome unset, so the loop
            // continues. The exact not-found text ends the intent. Other rejections and
            // acknowledgement timeouts count towards giving up, and the remaining errors are
            // transient and do not.
            if (error.code == Code::serverBusy)
                busyRetryMs = error.retryAfterMs;
            else if (error.code == Code::serverRejected && error.message == machineNotFoundText)
                outcome = MachineNamePush::rejected;
            else if (error.code == Code::serverRejected || error.code == Code::rpcAckTimeout)
                outcome = MachineNamePush::softFailure;
            else
                outcome = MachineNamePush::transient;
        } catch (const std::exception&) {
            outcome = MachineNamePush::transient;
        }
        if (outcome == MachineNamePush::rejected)
            dropMachineNameIntent(machineId, generation);
        if (outcome)
            break;
        if (busyRetryMs) {
            // The next round sends the same name against the same version, and the busy answer has
            // used up one of the five writes.
            co_await sleeper.sleepUnlessCancelled(machineNameBusyWait(*busyRetryMs));
        } else if (update->kind == RealtimeMetadataUpdate::Kind::success) {
            // The record takes the new document before the pending name is erased, so the rebuild
            // in finishMachineNameIntent already finds the new metadata.
            applyMachineMetadataUpdate(machineId, update->version, update->encryptedMetadata);
            finishMachineNameIntent(machineId, generation);
            outcome = MachineNamePush::synced;
            break;
        } else if (update->kind == RealtimeMetadataUpdate::Kind::versionMismatch) {
            applyMachineMetadataUpdate(machineId, update->version, update->encryptedMetadata);
            // The next round edits the document that won the race. If version 7 was expected and
            // the relay answers with 9, the rename is redone on the document of version 9 and sent
            // expecting 9. Retrying with the old document would drop the other writer's changes.
            current = update->encryptedMetadata;
            expectedVersion = update->version;
        } else {
            outcome = MachineNamePush::softFailure;
            break;
        }
        // Attempts count from 0, so the fifth write without success, at attempt 4, ends the loop
        // as a soft failure.
        if (attempt == machineNamePushWrites - 1)
            outcome = MachineNamePush::softFailure;
        ++attempt;
    }
    co_return *outcome;
}

platform::Async<MachineNamePush> SyncCoordinator::pushAndRecord(std::string machineId, std::string name,
                                                                int generation) {
    assertOnStrand();
    auto result = co_await pushMachineName(machineId, name, generation);
    // A newer rename has reset the failure count for its own use, so the result of an older push
    // must not touch it.
    if (generationOf(machineNameGeneration, machineId) != generation)
        co_return result;
    switch (result) {
    case MachineNamePush::synced:
    case MachineNamePush::rejected:
        machineNameFailures.erase(machineId);
        if (machineNameGaveUp.erase(machineId) > 0)
            rebuildMachines();
        break;
    case MachineNamePush::softFailure:
        // The sixth soft failure in a row marks the name as given up. The insert reports true just
        // the first time, so later failures do not rebuild the list again.
        if (++machineNameFailures[machineId] >= machineNameGiveUpFailures &&
            machineNameGaveUp.insert(machineId).second)
            rebuildMachines();
        break;
    case MachineNamePush::transient:
    case MachineNamePush::superseded:
        break;
    }
    co_return result;
}

// Forgets the pending name, but just for the rename that set it; with a newer generation the entry
// holds another name and must stay.
void SyncCoordinator::finishMachineNameIntent(const std::string& machineId, int generation) {
    assertOnStrand();
    if (generationOf(machineNameGeneration, machineId) != generation)
        return;
    pendingMachineNames.erase(machineId);
    disk->savePendingMachineNames(pendingMachineNames);
    rebuildMachines();
}

void SyncCoordinator::dropMachineNameIntent(const std::string& machineId, int generation) {
    finishMachineNameIntent(machineId, generation);
}

// Pushes the pending names one after another, skipping those given up, and schedules the next
// retry if some are left. The flag keeps two flushes from pushing the same names side by side.
platform::Async<void> SyncCoordinator::flushQueuedMachineNames() {
    assertOnStrand();
    if (pendingMachineNames.empty() || flushingMachineNames)
        co_return;
    flushingMachineNames = true;
    // The ids are copied because renames and finished pushes change the map while a push is
    // suspended. Each id is then looked up again, so a name settled meanwhile is skipped and a
    // replaced one is pushed in its newest form.
    std::vector<std::string> ids;
    for (const auto& [id, name] : pendingMachineNames)
        ids.push_back(id);
    try {
        for (const auto& id : ids) {
            auto pending = pendingMachineNames.find(id);
            if (pending == pendingMachineNames.end() || machineNameGaveUp.contains(id))
                continue;
            co_await pushAndRecord(id, pending->second, generationOf(machineNameGeneration, id));
        }
    } catch (...) {
        // Without this reset an exception would leave the flag set, and later flushes would return
        // at once.
        flushingMachineNames = false;
        throw;
    }
    bool retryLeft = std::any_of(pendingMachineNames.begin(), pendingMachineNames.end(),
                                 [&](const auto& entry) { return !machineNameGaveUp.contains(entry.first); });
    if (retryLeft)
        scheduleMachineNameRetry();
    flushingMachineNames = false;
}

void SyncCoordinator::scheduleMachineNameRetry() {
    assertOnStrand();
    if (machineNameRetryTask)
        return;
    // One task serves all pending names, so the name with the most failures sets the delay: counts
    // of 1 and 3 give 80 s. Names given up are left out, or they would hold the others at a long
    // wait.
    int highest = 0;
    for (const auto& [id, name] : pendingMachineNames) {
        if (machineNameGaveUp.contains(id))
            continue;
        if (auto failures = machineNameFailures.find(id); failures != machineNameFailures.end())
            highest = std::max(highest, failures->second);
    }
    const auto delay = machineNameRetryDelay(highest);
    // The sleeping task holds a weak reference, so a waiting retry does not keep the engine alive.
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    platform::Sleeper* retrySleeper = &sleeper;
    std::function<platform::Async<void>()> retry = [weak, retrySleeper, delay]() -> platform::Async<void> {
        if (!co_await retrySleeper->sleepUnlessCancelled(delay))
            co_return;
        auto engine = weak.lock();
        if (!engine)
            co_return;
        // Cleared before the flush, because the flush may schedule the next retry and
        // scheduleMachineNameRetry does nothing while a task is set.
        engine->machineNameRetryTask.reset();
        co_await engine->flushQueuedMachineNames();
    };
    machineNameRetryTask = platform::Runtime::spawn(strand(), std::move(retry));
}

// Takes over a document the relay returned unless it is older than the stored one; an equal
// version is applied. The encrypted form and version are stored even if decoding fails, so later
// pushes start from the relay's state.
void SyncCoordinator::applyMachineMetadataUpdate(const std::string& machineId, std::int64_t version,
                                                 const std::string& encryptedMetadata) {
    assertOnStrand();
    auto record = machineRecords.find(machineId);
    auto key = machineCryptos.find(machineId);
    if (record == machineRecords.end() || version < record->second.metadataVersion ||
        key == machineCryptos.end())
        return;
    record->second.metadata = encryptedMetadata;
    record->second.metadataVersion = version;
    try {
        if (auto decoded = key->second.decryptMachineMetadata(encryptedMetadata))
            machineMetadata.insert_or_assign(machineId, std::move(*decoded));
    } catch (const std::exception&) {
        // The decoded metadata that was there stays.
    }
    rebuildMachines();
    // The list is written right here, so a checkpoint that was still due is no longer needed.
    listCheckpointNeeded = false;
    disk->saveListCache(PersistedListCache{snapshot.sessions, snapshot.machines});
}

// The account is changed first: if that call throws, the local records stay. A name still pending
// for the computer is not erased here; the next pushMachineName finds no record and drops it.
platform::Async<void> SyncCoordinator::deleteMachine(std::string machineId) {
    auto client = api;
    co_await client.deleteMachine(machineId);
    std::function<platform::Async<void>()> forget = [this, &machineId]() -> platform::Async<void> {
        machineRecords.erase(machineId);
        machineCryptos.erase(machineId);
        machineMetadata.erase(machineId);
        rebuildMachines();
        co_return;
    };
    co_await isolated(std::move(forget));
}

} // namespace zentrova::kit
