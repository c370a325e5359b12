// The plain files of the sync disk store: session markers, session keys, resent ids, pending machine
// names, the legacy relay cursor files and the removal of one session's state.

#include "kit/Sync/PersistedAckHighWater.hpp"
#include "kit/Sync/PersistedResent.hpp"
#include "kit/Sync/RelayCursorPersisting.hpp"
#include "kit/Sync/SessionKeysStore.hpp"
#include "kit/Sync/SyncDiskStore.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/RepeatedFailureLog.hpp"
#include "platform/crypto/Digest.hpp"

#include <exception>
#include <system_error>

namespace zentrova::kit {

namespace fs = std::filesystem;
using platform::Json;
namespace json = platform::json;

namespace {

constexpr const char* markersFileName = "SessionMarkers.json";
constexpr const char* keysFileName = "SessionKeys.json";
constexpr const char* resentFileName = "Resent.json";
constexpr const char* machineNamesFileName = "PendingMachineNames.json";
constexpr const char* legacyCursorFileNames[] = {"RelayAck.json", "RelayHistory.json", "RelayBackfill.json"};

using KeyMap = std::map<std::string, std::string>;

/// The store's saves follow every change of the sync engine; a disk or keys store that refuses them
/// is logged once, until the save works again.
platform::RepeatedFailureLog& failures() {
    static platform::RepeatedFailureLog log(platform::Logger(platform::logSubsystem, "sync-store"));
    return log;
}

void noteWrite(std::string_view operation, bool written) {
    if (written)
        failures().succeeded(operation);
    else
        failures().failed(operation, "write failed");
}

// The bytes of a plain file; nothing when it is missing, `failed` when it exists but cannot be read.
struct PlainRead {
    std::optional<std::string> bytes;
    bool failed = false;
};

PlainRead readPlain(const fs::path& path) {
    try {
        return {platform::Files::read(path), false};
    } catch (const std::exception&) {
        return {std::nullopt, true};
    }
}

// An object of strings, or nothing.
std::optional<KeyMap> decodeStringMap(const std::optional<std::string>& bytes) {
    if (!bytes)
        return std::nullopt;
    auto object = json::tryParse(*bytes);
    if (!object || !object->is_object())
        return std::nullopt;
    KeyMap out;
    for (const auto& [key, value] : object->items()) {
        if (!value.is_string())
            return std::nullopt;
        out.emplace(key, value.get<std::string>());
    }
    return out;
}

std::string encodeStringMap(const KeyMap& map) {
    return json::writeCompact(map.empty() ? Json::object() : Json(map));
}

std::optional<PersistedResent> decodeResent(const std::optional<std::string>& bytes) {
    if (!bytes)
        return std::nullopt;
    try {
        return PersistedResent::decode(json::parse(*bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

SessionMarkersLoad SyncDiskStore::loadSessionMarkers() {
    Serial serial(*this);
    const fs::path path = file(markersFileName);
    const PlainRead read = readPlain(path);
    if (!read.bytes)
        return SessionMarkersLoad::missing();
    try {
        return SessionMarkersLoad::loaded(PersistedSessionMarkers::decode(json::parse(*read.bytes)));
    } catch (const std::exception&) {
        moveAside(path);
        return SessionMarkersLoad::corrupt();
    }
}

bool SyncDiskStore::saveSessionMarkers(const PersistedSessionMarkers& markers) {
    Serial serial(*this);
    try {
        return writePlain(file(markersFileName), json::writeCompact(markers.encode()));
    } catch (const std::exception&) {
        return false;
    }
}

std::map<std::string, std::string> SyncDiskStore::loadSessionKeys() {
    Serial serial(*this);
    KeyMap keys = decodeStringMap(readPlain(file(keysFileName)).bytes).value_or(KeyMap{});
    if (!sessionKeysStore_)
        return keys;
    try {
        for (const auto& [id, key] : sessionKeysStore_->loadSessionKeys())
            keys[id] = key;
        failures().succeeded("reading the session keys store");
    } catch (const std::exception&) {
        // The legacy file's keys are the answer until the keys store can be read again.
        failures().failedWithCurrent("reading the session keys store");
    }
    return keys;
}

void SyncDiskStore::updateSessionKeys(const std::map<std::string, std::string>& keys,
                                      const std::set<std::string>& changed) {
    Serial serial(*this);
    pendingKeyWrites_.insert(changed.begin(), changed.end());
    if (pendingKeyWrites_.empty())
        return;
    const fs::path path = file(keysFileName);

    if (!sessionKeysStore_) {
        // The file is the only copy of every session's key: one that cannot be read is left as it
        // is and nothing is written; one that does not decode is kept aside before it is replaced.
        const PlainRead read = readPlain(path);
        if (read.failed)
            return;
        if (read.bytes && !decodeStringMap(read.bytes))
            moveAside(path);
        if (writePlain(path, encodeStringMap(keys)))
            pendingKeyWrites_.clear();
        return;
    }

    KeyMap stored;
    try {
        stored = sessionKeysStore_->loadSessionKeys();
    } catch (const std::exception&) {
        return;
    }
    KeyMap updated = stored;
    for (const auto& id : pendingKeyWrites_) {
        if (auto found = keys.find(id); found != keys.end())
            updated[id] = found->second;
        else
            updated.erase(id);
    }
    if (updated != stored) {
        try {
            sessionKeysStore_->saveSessionKeys(updated);
        } catch (const std::exception&) {
            return;
        }
    }
    if (auto legacy = decodeStringMap(readPlain(path).bytes)) {
        bool holdsPending = false;
        for (const auto& id : pendingKeyWrites_)
            holdsPending = legacy->erase(id) > 0 || holdsPending;
        if (holdsPending && !writePlain(path, encodeStringMap(*legacy)))
            return;
    }
    pendingKeyWrites_.clear();
}

std::map<std::string, std::vector<std::string>> SyncDiskStore::loadResentLocalIds() {
    Serial serial(*this);
    if (auto resent = decodeResent(readPlain(file(resentFileName)).bytes))
        return resent->localIds;
    return {};
}

void SyncDiskStore::saveResentLocalIds(const std::map<std::string, std::vector<std::string>>& localIds) {
    Serial serial(*this);
    bool written = false;
    try {
        written = writePlain(file(resentFileName), json::writeCompact(PersistedResent{localIds}.encode()));
    } catch (const std::exception&) {
        // Ids that do not encode are not written: the file keeps its last ids.
    }
    noteWrite("saving the resent message ids", written);
}

std::map<std::string, std::string> SyncDiskStore::loadPendingMachineNames() {
    Serial serial(*this);
    return decodeStringMap(readPlain(file(machineNamesFileName)).bytes).value_or(KeyMap{});
}

void SyncDiskStore::savePendingMachineNames(const std::map<std::string, std::string>& names) {
    Serial serial(*this);
    const fs::path path = file(machineNamesFileName);
    if (names.empty()) {
        std::error_code ignored;
        fs::remove(path, ignored);
        return;
    }
    noteWrite("saving the pending machine names", writePlain(path, encodeStringMap(names)));
}

void SyncDiskStore::importLegacyRelayCursors(RelayCursorPersisting& store) {
    Serial serial(*this);
    bool any = false;
    for (const char* name : legacyCursorFileNames) {
        std::error_code error;
        any = fs::exists(fs::symlink_status(file(name), error)) || any;
    }
    if (!any)
        return;
    std::map<std::string, std::int64_t> highWater;
    if (const auto bytes = readPlain(file("RelayAck.json")).bytes) {
        try {
            highWater = PersistedAckHighWater::decode(json::parse(*bytes)).highWater;
        } catch (const std::exception&) {
            // A file that does not decode holds no acknowledgement to carry over.
        }
    }
    PersistedRelayHistoryState history;
    if (const auto bytes = readPlain(file("RelayHistory.json")).bytes) {
        try {
            history = PersistedRelayHistoryState::decode(json::parse(*bytes));
        } catch (const std::exception&) {
            // A file that does not decode holds no history cursor to carry over.
        }
    }
    store.importLegacy(highWater, history);
    for (const char* name : legacyCursorFileNames) {
        std::error_code ignored;
        fs::rename(file(name), file(std::string(name) + ".migrated"), ignored);
    }
}

void SyncDiskStore::deleteSession(const std::string& sessionId) {
    Serial serial(*this);
    {
        std::lock_guard lock(outboxLock());
        if (!outboxReadUnavailable_) {
            const PlainRead read = readPlain(file("Outbox.json"));
            if (read.failed) {
                outboxReadUnavailable_ = true;
            } else if (!read.bytes) {
                if (outboxDigest_)
                    outboxReadUnavailable_ = true;
            } else if (outboxDigest_ && *outboxDigest_ == platform::Digest::sha256(*read.bytes)) {
                if (auto outbox = readOutboxLocked(); outbox && outbox->erase(sessionId) > 0)
                    saveOutboxLocked(*outbox);
            } else {
                outboxReadUnavailable_ = true;
            }
        }
    }
    if (sessionKeysStore_) {
        try {
            KeyMap keys = sessionKeysStore_->loadSessionKeys();
            keys.erase(sessionId);
            sessionKeysStore_->saveSessionKeys(keys);
            failures().succeeded("removing a deleted session's key");
        } catch (const std::exception&) {
            // The key stays in the keys store; the rest of the session's state still goes.
            failures().failedWithCurrent("removing a deleted session's key");
        }
    }
    if (auto legacy = decodeStringMap(readPlain(file(keysFileName)).bytes)) {
        legacy->erase(sessionId);
        noteWrite("removing a deleted session's key from the legacy file",
                  writePlain(file(keysFileName), encodeStringMap(*legacy)));
    }
    if (auto resent = decodeResent(readPlain(file(resentFileName)).bytes)) {
        resent->localIds.erase(sessionId);
        bool written = false;
        try {
            written = writePlain(file(resentFileName), json::writeCompact(resent->encode()));
        } catch (const std::exception&) {
            // Ids that do not encode are not written: the file keeps its last ids.
        }
        noteWrite("saving the resent message ids", written);
    }
}

} // namespace zentrova::kit
