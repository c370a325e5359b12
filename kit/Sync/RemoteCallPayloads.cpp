/*
 * Converts the typed payloads of remote calls to and from JSON. Each conversion stands alone and
 * shares no state with the others. A decoder either returns a filled reply or leaves by exception,
 * which speaks of the reply's shape and not of the call's outcome. A reply with "success" false
 * decodes normally, so callers have to look at that flag themselves.
 */
#include "kit/Sync/RemoteCallPayloads.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace {

using platform::Json;
namespace json = platform::json;

// Without a value the key is left out, not written as null. An empty string is a value and is
// sent.
void putOptional(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value)
        object[key] = *value;
}

// Runs first in each decoder, so the member reads after it can count on an object.
void requireReplyObject(const Json& value) {
    json::requireObject(value, "reply");
}

} // namespace

Json RemoteCallPayloads::CommunicationReply::encode() const {
    // Starting from an object makes a reply without answers encode as {} and not as null.
    Json encodedAnswers = Json::object();
    for (const auto& [question, answer] : answers)
        encodedAnswers[question] = answer.encode();
    return Json{{"id", id}, {"kind", kind}, {"status", status}, {"answers", std::move(encodedAnswers)}};
}

Json RemoteCallPayloads::SpawnRequest::encode() const {
    Json object{{"type", type},
                {"directory", directory},
                {"approvedNewDirectoryCreation", approvedNewDirectoryCreation},
                {"agent", agent}};
    putOptional(object, "permissionMode", permissionMode);
    putOptional(object, "sandboxMode", sandboxMode);
    putOptional(object, "modelMode", modelMode);
    putOptional(object, "effortLevel", effortLevel);
    return object;
}

Json RemoteCallPayloads::StopRequest::encode() const {
    return Json{{"sessionId", sessionId}};
}

RemoteCallPayloads::StopResponse RemoteCallPayloads::StopResponse::decode(const Json& value) {
    requireReplyObject(value);
    // With no required key, even {} is a valid reply here.
    return {json::optionalString(value, "message")};
}

RemoteCallPayloads::KillResponse RemoteCallPayloads::KillResponse::decode(const Json& value) {
    requireReplyObject(value);
    return {json::requiredBool(value, "success"), json::optionalString(value, "message")};
}

RemoteCallPayloads::DshOptionResponse RemoteCallPayloads::DshOptionResponse::decode(const Json& value) {
    requireReplyObject(value);
    DshOptionResponse response;
    response.success = json::requiredBool(value, "success");
    // Missing and null both leave the state empty. Any other value goes through the state's own
    // conversion, and an exception from it ends the whole decode.
    if (auto it = value.find("state"); it != value.end() && !it->is_null())
        response.state = it->get<DshSessionState>();
    response.error = json::optionalString(value, "error");
    return response;
}

Json RemoteCallPayloads::ListRequest::encode() const {
    return Json{{"path", path}};
}

RemoteCallPayloads::ListResponse RemoteCallPayloads::ListResponse::decode(const Json& value) {
    requireReplyObject(value);
    ListResponse response;
    response.success = json::requiredBool(value, "success");
    // Missing or null entries leave the optional empty, while [] gives a present but empty list,
    // so callers can tell no listing from an empty folder.
    if (auto it = value.find("entries"); it != value.end() && !it->is_null()) {
        if (!it->is_array())
            throw platform::JsonError(platform::JsonError::Code::wrongType, "entries", "expected an array");
        std::vector<MachineDirectoryEntry> entries;
        // An exception from one entry abandons the whole reply; entries are not skipped singly as
        // in RelayHistoryPage.
        for (const auto& entry : *it)
            entries.push_back(MachineDirectoryEntry::decode(entry));
        response.entries = std::move(entries);
    }
    response.error = json::optionalString(value, "error");
    return response;
}

Json RemoteCallPayloads::RipgrepRequest::encode() const {
    return Json{{"args", args}};
}

RemoteCallPayloads::RipgrepResponse RemoteCallPayloads::RipgrepResponse::decode(const Json& value) {
    requireReplyObject(value);
    // The values fill the members by position. Both strings have the same type, so a swap would
    // still compile.
    return {json::requiredBool(value, "success"), json::optionalString(value, "stdout"),
            json::optionalString(value, "error")};
}

Json RemoteCallPayloads::ResolvedRootRequest::encode() const {
    // The defaults encode as command "pwd -P", cwd "/" and timeout 5000.
    return Json{{"command", command}, {"cwd", cwd}, {"timeout", timeout}};
}

RemoteCallPayloads::ResolvedRootResponse RemoteCallPayloads::ResolvedRootResponse::decode(const Json& value) {
    requireReplyObject(value);
    // An "error" in this reply is ignored, as the struct has no member for it.
    return {json::requiredBool(value, "success"), json::optionalString(value, "stdout")};
}

Json RemoteCallPayloads::ReadFileRequest::encode() const {
    return Json{{"path", path}};
}

RemoteCallPayloads::ReadFileResponse RemoteCallPayloads::ReadFileResponse::decode(const Json& value) {
    requireReplyObject(value);
    return {json::requiredBool(value, "success"), json::optionalString(value, "content"),
            json::optionalString(value, "error")};
}

RemoteCallPayloads::WriteFileResponse RemoteCallPayloads::WriteFileResponse::decode(const Json& value) {
    // The hash may be missing even when "success" is true.
    requireReplyObject(value);
    return {json::requiredBool(value, "success"), json::optionalString(value, "hash"),
            json::optionalString(value, "error")};
}

} // namespace zentrova::kit
