// The sync engine's identity rules: the agent-native keys a relay session stands for, merging an incoming
// relay record into the stored one, which key texts may be kept on disk, which computer a session runs
// on, the summary of a tool call's arguments, turn starts and ends, and the name a machine shows while
// a rename waits to be pushed.

#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <array>

namespace zentrova::kit {

namespace {

using Json = MessageJSONValue;

// Decides questions of identity and state from the arguments alone, without reading the
// coordinator's fields. nativeIDCandidates sets the order of the ids and keyFlavor the prefix;
// both key functions build on them, so the single key, when there is one, is also the first of the
// list. mergeSession settles two copies of a session field by field, by version or time. The
// lifecycle functions answer true, false or nullopt, where nullopt means that the message says
// nothing about a turn.
constexpr std::size_t summaryLimit = 160;
constexpr std::string_view summaryCut = "...";

/// The native ids of a session in the order they are tried; empty ones count as absent.
std::vector<const std::string*> nativeIDCandidates(const SessionMetadata& metadata) {
    const std::array<const std::optional<std::string>*, 3> optionalIDs = {
        &metadata.claudeSessionId, &metadata.codexThreadId, &metadata.piSessionId};
    // The candidates point into `metadata` and copy nothing, so the metadata must outlive the
    // returned vector.
    std::vector<const std::string*> candidates;
    auto take = [&](const std::string* id) {
        if (id != nullptr && !id->empty())
            candidates.push_back(id);
    };
    // The adopted id is tried first. As nativeSessionKey uses only the front candidate, this id
    // decides the key whenever it is present and not empty.
    if (metadata.adoption && metadata.adoption->nativeSessionId)
        take(&*metadata.adoption->nativeSessionId);
    for (const auto* id : optionalIDs)
        if (*id)
            take(&**id);
    if (metadata.dshSession)
        take(&metadata.dshSession->sessionId);
    if (metadata.acpSession)
        take(&metadata.acpSession->sessionId);
    if (metadata.openclawSessionKey)
        take(&*metadata.openclawSessionKey);
    return candidates;
}

// The flavor passed in wins over the one in the metadata, even when it is empty, since only its
// presence is tested. Lowercasing gives "Codex" and "codex" the same prefix.
std::string keyFlavor(const std::optional<std::string>& flavor, const SessionMetadata& metadata) {
    if (flavor)
        return platform::text::lowercased(*flavor);
    if (metadata.flavor)
        return platform::text::lowercased(*metadata.flavor);
    return "agent";
}

} // namespace

std::optional<std::string> SyncCoordinator::nativeSessionKey(const std::optional<std::string>& flavor,
                                                             const std::optional<SessionMetadata>& metadata) {
    if (!metadata)
        return std::nullopt;
    auto candidates = nativeIDCandidates(*metadata);
    if (candidates.empty())
        return std::nullopt;
    // Flavor "Codex" with the first candidate "a1" gives "codex:a1".
    return keyFlavor(flavor, *metadata) + ":" + *candidates.front();
}

// Lists the current ids before those in nativeSessionHistory, without repeats: candidates a and b
// with history b and c under "codex" give codex:a, codex:b, codex:c. A session with only a history
// has keys here while nativeSessionKey returns nullopt.
std::vector<std::string> SyncCoordinator::nativeSessionKeys(const std::optional<std::string>& flavor,
                                                            const std::optional<SessionMetadata>& metadata) {
    if (!metadata)
        return {};
    auto prefix = keyFlavor(flavor, *metadata) + ":";
    auto ids = nativeIDCandidates(*metadata);
    if (metadata->nativeSessionHistory)
        for (const auto& id : *metadata->nativeSessionHistory)
            ids.push_back(&id);
    std::set<std::string_view> seen;
    std::vector<std::string> keys;
    // Emptiness is tested again because the history ids did not pass through nativeIDCandidates.
    for (const auto* id : ids)
        if (!id->empty() && seen.insert(*id).second)
            keys.push_back(prefix + *id);
    return keys;
}

Session SyncCoordinator::mergeSession(const Session& incoming, const Session& stored, bool keepMetadata,
                                      bool sameKey) {
    // Unless the caller states that the key is the same, differing keys make the incoming record
    // win whole: not even a higher stored seq is carried over.
    if (!sameKey && incoming.dataEncryptionKey != stored.dataEncryptionKey)
        return incoming;
    Session merged = incoming;
    merged.seq = std::max(incoming.seq, stored.seq);
    merged.updatedAt = std::max(incoming.updatedAt, stored.updatedAt);
    // The flag follows the later activeAt, and a tie goes to the incoming record. Stored inactive
    // at 200 against incoming active at 150 stays inactive at 200.
    merged.active = stored.activeAt > incoming.activeAt ? stored.active : incoming.active;
    merged.activeAt = std::max(incoming.activeAt, stored.activeAt);
    // With keepMetadata the stored metadata stays even against a higher incoming version. Value
    // and version move together, or later version comparisons would judge the wrong text.
    if (keepMetadata) {
        merged.metadata = stored.metadata;
        merged.metadataVersion = stored.metadataVersion;
    } else if (stored.metadataVersion > incoming.metadataVersion) {
        merged.metadata = stored.metadata;
        merged.metadataVersion = stored.metadataVersion;
    }
    // Agent state is judged by its own version, so the result may take its metadata from one
    // record and its agent state from the other.
    if (stored.agentStateVersion > incoming.agentStateVersion) {
        merged.agentState = stored.agentState;
        merged.agentStateVersion = stored.agentStateVersion;
    }
    return merged;
}

bool SyncCoordinator::isPersistableSessionKey(const std::optional<std::string>& key) {
    if (!key)
        return false;
    auto bytes = SessionCrypto::decodeBase64(*key);
    // The length is tested before the first byte is read. A key of 73 decoded bytes starting with
    // zero passes; one of 72 does not.
    return bytes && bytes->size() > 72 && (*bytes)[0] == 0x00;
}

bool SyncCoordinator::isUnknownComputer(const std::optional<SessionMetadata>& metadata,
                                        const std::set<std::string>& knownMachineIDs) {
    // With no known machines, or a session that names none, the question cannot be settled, and
    // the computer is not called unknown.
    if (knownMachineIDs.empty() || !metadata || !metadata->machineId || metadata->machineId->empty())
        return false;
    return !knownMachineIDs.contains(*metadata->machineId);
}

std::optional<std::string>
SyncCoordinator::effectiveMachineID(const std::optional<std::string>& metadataMachineID,
                                    const std::set<std::string>& knownMachineIDs) {
    if (metadataMachineID && !metadataMachineID->empty())
        return metadataMachineID;
    // A machine named in the metadata was already returned, known or not. For a session that names
    // none, a single known machine is taken; with two or more the choice would be a guess.
    if (knownMachineIDs.size() == 1)
        return *knownMachineIDs.begin();
    return std::nullopt;
}

std::string SyncCoordinator::argumentsSummary(const std::optional<AgentStateValue>& arguments) {
    if (!arguments)
        return "{}";
    std::string text;
    try {
        text = platform::json::writeCompact(arguments->encode(), platform::SlashEscaping::escaped);
    } catch (...) {
        return "{}";
    }
    // Checked before the text is counted and cut by characters, which needs well-formed UTF-8.
    if (!platform::text::isValidUTF8(text))
        return "{}";
    if (platform::text::characterCount(text) <= summaryLimit)
        return text;
    // Leaves room for the cut mark: 160 - 3 = 157 characters plus "..." make 160. A text of
    // exactly 160 was returned whole above.
    return platform::text::prefixCharacters(text, summaryLimit - summaryCut.size()) + std::string(summaryCut);
}

std::optional<bool> SyncCoordinator::lifecycleThinking(platform::ByteView message) {
    auto value = MessageJSONValue::decodeText(platform::textOf(message));
    // Text that does not decode becomes a null object, which the overload answers with nullopt.
    // The object pointer aims into `value`, which lives until the call returns.
    return lifecycleThinking(value ? value->objectValue() : nullptr);
}

std::optional<bool> SyncCoordinator::lifecycleThinking(const platform::JsonValue::Object* object) {
    const auto* content = object != nullptr ? Json::object(*object, "content") : nullptr;
    if (content == nullptr)
        return std::nullopt;
    // A projection decides alone: its `thinking` is returned as it stands, and the event types
    // below are not looked at.
    if (auto projection = sessionProjection(object))
        return projection->thinking;
    const auto* kind = Json::string(*content, "type");
    const auto* data = Json::object(*content, "data");
    const auto* dataType = data != nullptr ? Json::string(*data, "type") : nullptr;
    if (kind != nullptr && (*kind == "acp" || *kind == "codex") && dataType != nullptr) {
        if (*dataType == "task_started")
            return true;
        if (*dataType == "task_complete" || *dataType == "turn_aborted")
            return false;
    }
    // Reached for other kinds too, and for acp or codex data types not matched above. Here
    // data.ev.t decides: "turn-end" gives false and "turn-start" gives true.
    const auto* ev = data != nullptr ? Json::object(*data, "ev") : nullptr;
    const auto* t = ev != nullptr ? Json::string(*ev, "t") : nullptr;
    if (t != nullptr && *t == "turn-end")
        return false;
    if (t != nullptr && *t == "turn-start")
        return true;
    return std::nullopt;
}

std::optional<std::string> SyncCoordinator::overlaidName(const std::optional<std::string>& pending,
                                                         const std::optional<MachineMetadata>& metadata) {
    if (pending && !pending->empty())
        return pending;
    if (!metadata)
        return std::nullopt;
    // A pending name that is present but empty stands for clearing the name, so the host is shown
    // and the old displayName is skipped. Only without a pending name does displayName come first.
    if (pending)
        return metadata->host;
    return metadata->displayName ? metadata->displayName : metadata->host;
}

} // namespace zentrova::kit
