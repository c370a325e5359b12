/*
 * Converts the realtime records to and from JSON. The JSON library finds these `from_json` and
 * `to_json` overloads by argument type, so `get<T>()` in the event decoder ends up here. Decoding
 * goes field by field and throws on the first violation, which can leave the target partly filled;
 * a caller should drop the record then. Encoding first assigns an object of the mandatory keys and
 * then adds the optional ones that hold a value, so the output can be decoded again.
 */
#include "kit/Realtime/RealtimeModels.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using platform::Json;

// The JSON is moved into a heap object that is const from then on. `raw_` is set here and has no
// setter, so `raw()` can dereference it without a check.
RealtimeUnknownPayload::RealtimeUnknownPayload(Json raw)
    : raw_(std::make_unique<const Json>(std::move(raw))) {}

// Defined here because destroying the `unique_ptr` needs the complete `Json` type, which this file
// includes. Defaulting it in the header would demand that type from users of the header.
RealtimeUnknownPayload::~RealtimeUnknownPayload() = default;

namespace {

// An absent value leaves the key out instead of writing null. Call it after `j` has been assigned
// its object, since that assignment replaces the whole value and would lose keys added earlier.
void putOptional(Json& j, const char* key, const std::optional<std::string>& value) {
    if (value)
        j[key] = *value;
}

// Serves both directions: `to_json` writes this text and `from_json` compares against it, so the
// spellings cannot drift apart. A new kind needs a case here and an entry in the candidate list of
// the session event's `from_json`.
const char* wireName(RealtimeSessionEventKind kind) {
    switch (kind) {
    case RealtimeSessionEventKind::done:
        return "done";
    case RealtimeSessionEventKind::permission:
        return "permission";
    case RealtimeSessionEventKind::question:
        return "question";
    }
    // Reached only when `kind` holds a number outside the enumerators; it keeps the function
    // returning a valid string.
    return "done";
}

} // namespace

void from_json(const Json& j, RealtimeUpdateEnvelope& v) {
    json::requireObject(j, "RealtimeUpdateEnvelope");
    v.id = json::requiredString(j, "id");
    v.seq = json::requiredInt(j, "seq");
    v.createdAt = json::requiredInt(j, "createdAt");
}

// The version is mandatory while the value is not, so {"version": 3} decodes to version 3 with no
// value.
void from_json(const Json& j, RealtimeEncryptedValue& v) {
    json::requireObject(j, "RealtimeEncryptedValue");
    v.value = json::optionalString(j, "value");
    v.version = json::requiredInt(j, "version");
}

void from_json(const Json& j, RealtimeSessionSnapshot& v) {
    json::requireObject(j, "RealtimeSessionSnapshot");
    v.id = json::requiredString(j, "id");
    v.seq = json::requiredInt(j, "seq");
    v.metadata = json::requiredString(j, "metadata");
    v.metadataVersion = json::requiredInt(j, "metadataVersion");
    // The agent state may be absent, yet its version must be present: a session without one still
    // has to send "agentStateVersion" to decode.
    v.agentState = json::optionalString(j, "agentState");
    v.agentStateVersion = json::requiredInt(j, "agentStateVersion");
    v.dataEncryptionKey = json::optionalString(j, "dataEncryptionKey");
    v.projectId = json::optionalString(j, "projectId");
    v.active = json::requiredBool(j, "active");
    v.activeAt = json::requiredInt(j, "activeAt");
    v.createdAt = json::requiredInt(j, "createdAt");
    v.updatedAt = json::requiredInt(j, "updatedAt");
}

void from_json(const Json& j, RealtimeMachineSnapshot& v) {
    json::requireObject(j, "RealtimeMachineSnapshot");
    // The identifier key is "machineId" in this record, whereas the "machine-activity" ephemeral
    // carries its machine identifier under "id".
    v.machineId = json::requiredString(j, "machineId");
    v.seq = json::requiredInt(j, "seq");
    v.metadata = json::requiredString(j, "metadata");
    v.metadataVersion = json::requiredInt(j, "metadataVersion");
    v.daemonState = json::optionalString(j, "daemonState");
    v.daemonStateVersion = json::requiredInt(j, "daemonStateVersion");
    v.dataEncryptionKey = json::optionalString(j, "dataEncryptionKey");
    v.active = json::requiredBool(j, "active");
    v.activeAt = json::requiredInt(j, "activeAt");
    v.createdAt = json::requiredInt(j, "createdAt");
    v.updatedAt = json::requiredInt(j, "updatedAt");
}

void from_json(const Json& j, RealtimeAccountUpdate& v) {
    json::requireObject(j, "RealtimeAccountUpdate");
    v.id = json::requiredString(j, "id");
    // Cleared up front because the branch below assigns only when settings are present; a reused
    // `v` would otherwise keep its old settings.
    v.settings.reset();
    // A missing key and JSON null both mean no settings. Any other non-object value, or settings
    // without a version, throws and fails the whole account update, which is stricter than the
    // treatment of encrypted values in session and machine updates.
    if (auto it = j.find("settings"); it != j.end() && !it->is_null()) {
        json::requireObject(*it, "settings");
        v.settings = RealtimeAccountUpdate::Settings{json::optionalString(*it, "value"),
                                                     json::requiredInt(*it, "version")};
    }
    v.firstName = json::optionalString(j, "firstName");
    v.lastName = json::optionalString(j, "lastName");
}

void from_json(const Json& j, RealtimeUsage& v) {
    json::requireObject(j, "RealtimeUsage");
    v.id = json::requiredString(j, "id");
    v.key = json::requiredString(j, "key");
    v.timestamp = json::requiredInt(j, "timestamp");
    const Json& tokens = json::requiredMember(j, "tokens");
    json::requireObject(tokens, "tokens");
    // Filled by position, so the order must follow the declaration of `RealtimeUsageTokens`:
    // total, input, output, cacheCreation, cacheRead. The fields are all doubles, so a swap would
    // compile and silently mix up the counts. The same holds for `cost` below.
    v.tokens = {json::requiredDouble(tokens, "total"), json::requiredDouble(tokens, "input"),
                json::requiredDouble(tokens, "output"), json::requiredDouble(tokens, "cache_creation"),
                json::requiredDouble(tokens, "cache_read")};
    const Json& cost = json::requiredMember(j, "cost");
    json::requireObject(cost, "cost");
    v.cost = {json::requiredDouble(cost, "total"), json::requiredDouble(cost, "input"),
              json::requiredDouble(cost, "output")};
}

void from_json(const Json& j, RealtimeSessionEvent& v) {
    json::requireObject(j, "RealtimeSessionEvent");
    v.sessionId = json::requiredString(j, "sessionId");
    auto kind = json::requiredString(j, "kind");
    bool known = false;
    // Compares the text with the wire name of each candidate: "question" fails the first two and
    // matches the third. The names differ, so at most one matches and the loop needs no early
    // exit.
    for (auto candidate : {RealtimeSessionEventKind::done, RealtimeSessionEventKind::permission,
                           RealtimeSessionEventKind::question}) {
        if (kind == wireName(candidate)) {
            v.kind = candidate;
            known = true;
        }
    }
    // Without this throw an unfamiliar kind would leave `v.kind` at its default and be reported as
    // `done`.
    if (!known)
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "kind",
                                  "unknown session event kind");
    v.title = json::requiredString(j, "title");
    v.body = json::requiredString(j, "body");
    v.timestamp = json::requiredInt(j, "timestamp");
}

void from_json(const Json& j, RealtimeKVChange& v) {
    json::requireObject(j, "RealtimeKVChange");
    v.key = json::requiredString(j, "key");
    v.value = json::optionalString(j, "value");
    v.version = json::requiredInt(j, "version");
}

void to_json(Json& j, const RealtimeUpdateEnvelope& v) {
    j = Json{{"id", v.id}, {"seq", v.seq}, {"createdAt", v.createdAt}};
}

void to_json(Json& j, const RealtimeEncryptedValue& v) {
    // A braced list of pairs that each start with a string becomes a JSON object, even with a
    // single pair: version 3 gives {"version": 3}, to which the value is then added.
    j = Json{{"version", v.version}};
    putOptional(j, "value", v.value);
}

void to_json(Json& j, const RealtimeSessionSnapshot& v) {
    j = Json{{"id", v.id},
             {"seq", v.seq},
             {"metadata", v.metadata},
             {"metadataVersion", v.metadataVersion},
             {"agentStateVersion", v.agentStateVersion},
             {"active", v.active},
             {"activeAt", v.activeAt},
             {"createdAt", v.createdAt},
             {"updatedAt", v.updatedAt}};
    // The optional keys follow the assignment above. "agentStateVersion" is written there even
    // when the state is absent, because decoding requires it.
    putOptional(j, "agentState", v.agentState);
    putOptional(j, "dataEncryptionKey", v.dataEncryptionKey);
    putOptional(j, "projectId", v.projectId);
}

void to_json(Json& j, const RealtimeMachineSnapshot& v) {
    j = Json{{"machineId", v.machineId},
             {"seq", v.seq},
             {"metadata", v.metadata},
             {"metadataVersion", v.metadataVersion},
             {"daemonStateVersion", v.daemonStateVersion},
             {"active", v.active},
             {"activeAt", v.activeAt},
             {"createdAt", v.createdAt},
             {"updatedAt", v.updatedAt}};
    putOptional(j, "daemonState", v.daemonState);
    putOptional(j, "dataEncryptionKey", v.dataEncryptionKey);
}

void to_json(Json& j, const RealtimeAccountUpdate& v) {
    j = Json{{"id", v.id}};
    // Settings that exist without a value still encode as {"version": 2}, for example, which keeps
    // them distinct from no settings at all, where the key is left out.
    if (v.settings) {
        Json settings{{"version", v.settings->version}};
        putOptional(settings, "value", v.settings->value);
        j["settings"] = std::move(settings);
    }
    putOptional(j, "firstName", v.firstName);
    putOptional(j, "lastName", v.lastName);
}

void to_json(Json& j, const RealtimeUsage& v) {
    j = Json{{"id", v.id},
             {"key", v.key},
             {"timestamp", v.timestamp},
             {"tokens",
              {{"total", v.tokens.total},
               {"input", v.tokens.input},
               {"output", v.tokens.output},
               {"cache_creation", v.tokens.cacheCreation},
               {"cache_read", v.tokens.cacheRead}}},
             {"cost", {{"total", v.cost.total}, {"input", v.cost.input}, {"output", v.cost.output}}}};
}

void to_json(Json& j, const RealtimeSessionEvent& v) {
    j = Json{{"sessionId", v.sessionId},
             {"kind", wireName(v.kind)},
             {"title", v.title},
             {"body", v.body},
             {"timestamp", v.timestamp}};
}

void to_json(Json& j, const RealtimeKVChange& v) {
    j = Json{{"key", v.key}, {"version", v.version}};
    putOptional(j, "value", v.value);
}

} // namespace zentrova::kit
