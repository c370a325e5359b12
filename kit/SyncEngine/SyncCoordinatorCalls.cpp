// The sync engine's remote-call bodies and answers that need no engine state: a computer's answer to a
// spawn and the refusal of a take-over, the body of a resume request, a file write's request and
// answer, and whether an agent's question still waits for the user.

#include "kit/Agents/SessionAgentModes.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Mirror/InPlaceContinue.hpp"
#include "kit/Mirror/TerminalTakeoverError.hpp"
#include "kit/Models/AgentCommunication.hpp"
#include "kit/Models/CompletedAgentCommunication.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/ComputerCallAnswers.hpp"
#include "kit/Sync/RemoteCallPayloads.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace {

using platform::Json;

constexpr std::int64_t defaultSpawnRetryMilliseconds = 1000;
constexpr std::string_view unknownSpawnFailure = "Unknown spawn failure";

std::optional<Json> replyObject(platform::ByteView reply) {
    auto value = platform::json::tryParse(platform::textOf(reply));
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

const std::string* stringMember(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

SpawnResult spawnFailure(const Json& reply) {
    if (const auto* message = stringMember(reply, "errorMessage"))
        return {SpawnResult::Failed{*message}};
    return {SpawnResult::Failed{std::string(unknownSpawnFailure)}};
}

/// A sealed JSON document of the session: base64, decrypted with the session's encryptor, parsed.
std::optional<Json> openSessionDocument(const SessionCrypto& crypto, const std::string& base64) {
    auto sealed = SessionCrypto::decodeBase64(base64);
    if (!sealed)
        return std::nullopt;
    platform::Bytes plain;
    try {
        plain = crypto.encryptor()->decrypt(*sealed);
    } catch (...) {
        return std::nullopt;
    }
    return platform::json::tryParse(platform::textOf(plain));
}

std::string writeBody(const Json& body) {
    return platform::json::writeCompact(body, platform::SlashEscaping::escaped);
}

} // namespace

SpawnResult SyncCoordinator::decodeSpawn(platform::ByteView reply) {
    auto object = replyObject(reply);
    if (!object)
        throw SyncError::of(SyncError::Code::invalidSpawnResult);
    const auto* type = stringMember(*object, "type");
    if (type == nullptr) {
        const auto* error = stringMember(*object, "error");
        if (error != nullptr && !error->empty())
            return {SpawnResult::Failed{*error}};
        throw SyncError::of(SyncError::Code::invalidSpawnResult);
    }
    if (*type == "success") {
        if (const auto* sessionId = stringMember(*object, "sessionId"))
            return {SpawnResult::Success{*sessionId}};
        return spawnFailure(*object);
    }
    if (*type == "pending") {
        std::int64_t retry = defaultSpawnRetryMilliseconds;
        if (auto it = object->find("retryAfterMs"); it != object->end())
            retry = platform::json::truncatedNumber(*it).value_or(defaultSpawnRetryMilliseconds);
        return {SpawnResult::Pending{retry}};
    }
    if (*type == "requestToApproveDirectoryCreation") {
        const auto* directory = stringMember(*object, "directory");
        return {
            SpawnResult::DirectoryConfirmationRequired{directory != nullptr ? *directory : std::string()}};
    }
    return spawnFailure(*object);
}

TerminalTakeoverError SyncCoordinator::spawnRefusal(const std::string& message, platform::ByteView reply) {
    auto object = replyObject(reply);
    const Json* details = nullptr;
    if (object)
        if (auto it = object->find("errorDetails"); it != object->end())
            details = &*it;
    if (auto busy = SessionWriterBusyInfo::decode(details))
        return TerminalTakeoverError::sessionBusy(message, busy);
    if (InPlaceContinue::isBusyMessage(message))
        return TerminalTakeoverError::sessionBusy(message, std::nullopt);
    return TerminalTakeoverError::spawnFailed(message);
}

std::string SyncCoordinator::resumeRequestBody(std::string_view machineId, std::string_view sessionId,
                                               const SessionAgentModes& modes, const Session* record,
                                               const SessionCrypto* crypto, const SessionMetadata* metadata) {
    Json body = Json::object();
    body["sessionId"] = std::string(sessionId);
    body["fallbackReason"] = "client-has-no-session-row";
    if (modes.modelMode)
        body["model"] = *modes.modelMode;
    if (modes.permissionMode)
        body["permissionMode"] = *modes.permissionMode;
    auto finish = [&] { return writeBody(body); };
    if (record == nullptr || crypto == nullptr || !record->metadata)
        return finish();
    if (metadata == nullptr || !metadata->machineId || *metadata->machineId != machineId) {
        body["fallbackReason"] = "client-session-machine-mismatch";
        return finish();
    }
    std::optional<Json> metadataDocument;
    if (crypto->dataEncryptionKey())
        metadataDocument = openSessionDocument(*crypto, *record->metadata);
    if (!metadataDocument) {
        body["fallbackReason"] = "client-has-no-data-key";
        return finish();
    }
    Json agentState = nullptr;
    if (record->agentState)
        if (auto state = openSessionDocument(*crypto, *record->agentState))
            agentState = std::move(*state);
    body["fallbackReason"] = "ok";
    body["fallback"] = Json{{"metadata", std::move(*metadataDocument)},
                            {"metadataVersion", record->metadataVersion},
                            {"agentState", std::move(agentState)},
                            {"agentStateVersion", record->agentStateVersion},
                            {"seq", record->seq},
                            {"encryptionKey", Base64Coding::encode(*crypto->dataEncryptionKey())},
                            {"encryptionVariant", "dataKey"}};
    return finish();
}

std::string SyncCoordinator::resumeRequestBody(const std::string& machineId, const std::string& sessionId,
                                               const SessionAgentModes& modes) {
    assertOnStrand();
    auto record = sessionRecords.find(sessionId);
    auto sessionCrypto = crypto(sessionId);
    auto metadata = sessionMetadata.find(sessionId);
    return resumeRequestBody(machineId, sessionId, modes,
                             record != sessionRecords.end() ? &record->second : nullptr,
                             sessionCrypto ? &*sessionCrypto : nullptr,
                             metadata != sessionMetadata.end() ? &metadata->second : nullptr);
}

std::string SyncCoordinator::writeFileRequest(std::string_view path, platform::ByteView data,
                                              const std::optional<std::string>& expectedHash) {
    Json body = Json::object();
    body["path"] = std::string(path);
    body["content"] = Base64Coding::encode(data);
    body["expectedHash"] = expectedHash ? Json(*expectedHash) : Json(nullptr);
    try {
        return writeBody(body);
    } catch (const Json::type_error&) {
        // A path that is not UTF-8 cannot be written.
        return "{}";
    }
}

FileWriteOutcome SyncCoordinator::writeFileOutcome(platform::ByteView reply) {
    return ComputerCallAnswers::fileWriteOutcome(reply);
}

bool SyncCoordinator::hasAnswerableQuestion(const AgentCommunication& communication) {
    if (!communication.form || !communication.form->questions)
        return false;
    for (const auto& question : *communication.form->questions)
        if (question.allowCustom.value_or(true) || (question.options && !question.options->empty()))
            return true;
    return false;
}

bool SyncCoordinator::isPendingCommunication(
    std::string_view id, const AgentCommunication& communication,
    const std::map<std::string, CompletedAgentCommunication>* completed) {
    if (completed != nullptr && completed->contains(std::string(id)))
        return false;
    if (communication.kind == "form")
        return hasAnswerableQuestion(communication);
    return true;
}

} // namespace zentrova::kit
