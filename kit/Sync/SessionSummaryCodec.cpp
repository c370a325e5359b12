/*
 * Reads and writes the JSON form of a session summary, one key per field. decode demands the
 * fields that are not optional and treats an absent or null optional as empty, while encode writes
 * the former unconditionally and leaves empty optionals out. Small helpers adapt the nested types,
 * some of which convert through from_json and others through their own decode and encode, and they
 * turn nested failures into JsonError. decodeText relies on that: it catches only JsonError and
 * answers with nothing when the text cannot be used.
 */
#include "kit/Sync/SessionSummaryCodec.hpp"

#include "platform/Json.hpp"

#include <exception>
#include <string>
#include <utility>

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

namespace {

// A nested value's own failure, whatever its type, fails the summary as a JsonError naming the key.
template <typename Read>
auto nestedSummaryValue(const char* key, Read&& read) -> decltype(read()) {
    // The JsonError handler stands first so that such an error keeps its own code and key; other
    // standard exceptions are wrapped under the key of the outer field. Anything not derived from
    // std::exception passes through unchanged.
    try {
        return read();
    } catch (const JsonError&) {
        throw;
    } catch (const std::exception& e) {
        throw JsonError(JsonError::Code::invalidValue, key, e.what());
    }
}

// Gives one answer, a null pointer, for both a missing key and a JSON null. Otherwise the pointer
// leads into the object itself, so it must not outlive the object or a change to it.
const Json* presentSummaryValue(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// T has to be named at each call because it appears only in the return type. The decoder runs only
// for a present value, so it never has to deal with null, and it runs inside nestedSummaryValue so
// that its failures carry the key.
template <typename T, typename Decode>
std::optional<T> optionalSummaryValue(const Json& object, const char* key, Decode&& decode) {
    const Json* value = presentSummaryValue(object, key);
    if (!value)
        return std::nullopt;
    return nestedSummaryValue(key, [&] { return T(decode(*value)); });
}

// An unrecognised name is an error that fails the whole summary; it is not mapped to
// SyncAgent::unknown. The type is tested before the text is taken, so a number or an object is
// reported as a wrong type under this key.
SyncAgent summaryAgent(const Json& value) {
    if (!value.is_string())
        throw JsonError(JsonError::Code::wrongType, "agent", "expected a string");
    auto agent = syncAgent(value.get_ref<const std::string&>());
    if (!agent)
        throw JsonError(JsonError::Code::invalidValue, "agent", "not an agent kind");
    return *agent;
}

// Throws JsonError with the key already filled in, so nestedSummaryValue lets it through as it is.
SessionUnreadableReason summaryUnreadableReason(const Json& value) {
    if (!value.is_string())
        throw JsonError(JsonError::Code::wrongType, "encryptionUnavailableReason", "expected a string");
    auto reason = sessionUnreadableReason(value.get_ref<const std::string&>());
    if (!reason)
        throw JsonError(JsonError::Code::invalidValue, "encryptionUnavailableReason", "not a reason");
    return *reason;
}

// Gives types that have a from_json function the same call shape as those with a static decode, so
// both fit optionalSummaryValue. The unqualified call lets the compiler find the overload in the
// namespace of T, and T must be default-constructible.
template <typename T>
T viaFromJson(const Json& value) {
    T out;
    from_json(value, out);
    return out;
}

// The runs keep their order, and none is skipped: if one element throws, the whole list fails and
// with it the summary. An empty array gives an empty list, which is not the same as an absent one.
std::vector<SubagentRun> summaryRuns(const Json& value) {
    if (!value.is_array())
        throw JsonError(JsonError::Code::wrongType, "subagentRuns", "expected an array");
    std::vector<SubagentRun> runs;
    for (const auto& element : value)
        runs.push_back(SubagentRun::decode(element));
    return runs;
}

// An empty optional writes no key at all, not a null. This serves values that can be assigned to
// Json directly; types with their own encode are handled one by one in encode.
template <typename T>
void putSummaryValue(Json& out, const char* key, const std::optional<T>& value) {
    if (value)
        out[key] = *value;
}

} // namespace

// Fills a local summary and returns it only at the end, so a throw leaves the caller with no
// half-read value. Keys that are not asked for are ignored. A required key added here makes every
// stored text without it unreadable, so a new field should be optional unless old texts may be
// dropped.
SessionSummary SessionSummaryCodec::decode(const Json& object) {
    if (!object.is_object())
        throw JsonError(JsonError::Code::wrongType, "", "a session summary is an object");
    SessionSummary s;
    s.dshSession = optionalSummaryValue<DshSessionState>(object, "dshSession", viaFromJson<DshSessionState>);
    s.goneOnServer = json::optionalBool(object, "goneOnServer");
    s.phoneFiles =
        optionalSummaryValue<PhoneFilesDeclaration>(object, "phoneFiles", viaFromJson<PhoneFilesDeclaration>);
    s.steerSupported = json::optionalBool(object, "steerSupported");
    s.id = json::requiredString(object, "id");
    s.title = json::requiredString(object, "title");
    s.path = json::optionalString(object, "path");
    s.host = json::optionalString(object, "host");
    s.machineId = json::optionalString(object, "machineId");
    s.hostPid = json::optionalInt(object, "hostPid");
    // The member must exist, and summaryAgent then checks its type and name.
    s.agent = summaryAgent(json::requiredMember(object, "agent"));
    s.summaryText = json::optionalString(object, "summaryText");
    s.customTitle = json::optionalString(object, "customTitle");
    s.nativeTitle = json::optionalString(object, "nativeTitle");
    s.firstUserText = json::optionalString(object, "firstUserText");
    s.lastAgentText = json::optionalString(object, "lastAgentText");
    s.createdAt = json::requiredInt(object, "createdAt");
    s.updatedAt = json::requiredInt(object, "updatedAt");
    s.active = json::requiredBool(object, "active");
    s.activeAt = json::requiredInt(object, "activeAt");
    s.isThinking = json::requiredBool(object, "isThinking");
    s.pendingApprovalCount = json::requiredInt(object, "pendingApprovalCount");
    s.pendingQuestionCount = json::requiredInt(object, "pendingQuestionCount");
    s.cliVersion = json::optionalString(object, "cliVersion");
    s.permissionMode = json::optionalString(object, "permissionMode");
    s.modelMode = json::optionalString(object, "modelMode");
    s.effortLevel = json::optionalString(object, "effortLevel");
    s.hasBackendResumeID = json::requiredBool(object, "hasBackendResumeID");
    s.resumeUnavailableReason = optionalSummaryValue<ResumeUnavailableReason>(
        object, "resumeUnavailableReason", ResumeUnavailableReasonCodec::decode);
    s.slashCommands = json::optionalStrings(object, "slashCommands");
    s.slashCatalog = optionalSummaryValue<SlashCatalog>(object, "slashCatalog", viaFromJson<SlashCatalog>);
    s.terminalMirror =
        optionalSummaryValue<TerminalMirrorInfo>(object, "terminalMirror", viaFromJson<TerminalMirrorInfo>);
    s.codexContinuation = optionalSummaryValue<CodexContinuationDelivery>(object, "codexContinuation",
                                                                          CodexContinuationDelivery::decode);
    s.nativeMirrorHost = json::optionalString(object, "nativeMirrorHost");
    s.controlledByUser = json::optionalBool(object, "controlledByUser");
    s.usageLimits = optionalSummaryValue<AgentUsageLimits>(object, "usageLimits", AgentUsageLimits::decode);
    s.activeSubAgents =
        optionalSummaryValue<ActiveSubAgents>(object, "activeSubAgents", ActiveSubAgents::decode);
    s.agentFlavor = json::optionalString(object, "agentFlavor");
    s.customAgentName = json::optionalString(object, "customAgentName");
    s.parentSessionId = json::optionalString(object, "parentSessionId");
    // Kept as three states: absent, false and true. Status derivation later reads absent as false,
    // but equality and encoding still tell them apart.
    s.encryptionUnavailable = json::optionalBool(object, "encryptionUnavailable");
    s.encryptionUnavailableReason = optionalSummaryValue<SessionUnreadableReason>(
        object, "encryptionUnavailableReason", summaryUnreadableReason);
    s.nativeSessionKey = json::optionalString(object, "nativeSessionKey");
    // Required although the list may be empty: encode writes an empty array, so a missing key is
    // an error and not an empty list.
    s.extraNativeKeys = json::requiredStrings(object, "extraNativeKeys");
    s.backgroundReason = json::optionalString(object, "backgroundReason");
    s.messageSeq = json::optionalInt(object, "messageSeq");
    s.lastReplySeq = json::optionalInt(object, "lastReplySeq");
    s.lastMessageAt = json::optionalInt(object, "lastMessageAt");
    s.userMessageCount = json::optionalInt(object, "userMessageCount");
    // Both adoption flags are required, unlike continuesSessionId and forkedFrom after them.
    s.isAdopted = json::requiredBool(object, "isAdopted");
    s.isReadOnlyAdoption = json::requiredBool(object, "isReadOnlyAdoption");
    s.continuesSessionId = json::optionalString(object, "continuesSessionId");
    s.forkedFrom = json::optionalString(object, "forkedFrom");
    s.currentTool = json::optionalString(object, "currentTool");
    s.limitHint = optionalSummaryValue<AgentLimitHint>(object, "limitHint", AgentLimitHint::decode);
    // The decoder returns a whole vector, so the optional separates an absent key from an empty
    // array.
    s.subagentRuns = optionalSummaryValue<std::vector<SubagentRun>>(object, "subagentRuns", summaryRuns);
    s.zent = optionalSummaryValue<domain::ZentSessionMetadata>(object, "zent",
                                                               viaFromJson<domain::ZentSessionMetadata>);
    return s;
}

// The counterpart of decode: each key must be spelled the same in both, and a field added to only
// one of them is lost in a round trip. The fields that decode requires are written without a
// condition, so even a default summary carries all of their keys.
Json SessionSummaryCodec::encode(const SessionSummary& s) {
    Json out = Json::object();
    // Nested values assigned like this go through their own conversion to Json; those further down
    // with an encode method are called explicitly.
    if (s.dshSession)
        out["dshSession"] = *s.dshSession;
    putSummaryValue(out, "goneOnServer", s.goneOnServer);
    if (s.phoneFiles)
        out["phoneFiles"] = *s.phoneFiles;
    putSummaryValue(out, "steerSupported", s.steerSupported);
    out["id"] = s.id;
    out["title"] = s.title;
    putSummaryValue(out, "path", s.path);
    putSummaryValue(out, "host", s.host);
    putSummaryValue(out, "machineId", s.machineId);
    putSummaryValue(out, "hostPid", s.hostPid);
    // Stored as a name and not as the number of the enumerator, so reordering the enum does not
    // change the meaning of saved texts.
    out["agent"] = std::string(syncAgentWire.name(s.agent));
    putSummaryValue(out, "summaryText", s.summaryText);
    putSummaryValue(out, "customTitle", s.customTitle);
    putSummaryValue(out, "nativeTitle", s.nativeTitle);
    putSummaryValue(out, "firstUserText", s.firstUserText);
    putSummaryValue(out, "lastAgentText", s.lastAgentText);
    out["createdAt"] = s.createdAt;
    out["updatedAt"] = s.updatedAt;
    out["active"] = s.active;
    out["activeAt"] = s.activeAt;
    out["isThinking"] = s.isThinking;
    out["pendingApprovalCount"] = s.pendingApprovalCount;
    out["pendingQuestionCount"] = s.pendingQuestionCount;
    putSummaryValue(out, "cliVersion", s.cliVersion);
    putSummaryValue(out, "permissionMode", s.permissionMode);
    putSummaryValue(out, "modelMode", s.modelMode);
    putSummaryValue(out, "effortLevel", s.effortLevel);
    out["hasBackendResumeID"] = s.hasBackendResumeID;
    if (s.resumeUnavailableReason)
        out["resumeUnavailableReason"] = ResumeUnavailableReasonCodec::encode(*s.resumeUnavailableReason);
    putSummaryValue(out, "slashCommands", s.slashCommands);
    if (s.slashCatalog)
        out["slashCatalog"] = *s.slashCatalog;
    if (s.terminalMirror)
        out["terminalMirror"] = *s.terminalMirror;
    if (s.codexContinuation)
        out["codexContinuation"] = s.codexContinuation->encode();
    putSummaryValue(out, "nativeMirrorHost", s.nativeMirrorHost);
    putSummaryValue(out, "controlledByUser", s.controlledByUser);
    if (s.usageLimits)
        out["usageLimits"] = s.usageLimits->encode();
    if (s.activeSubAgents)
        out["activeSubAgents"] = s.activeSubAgents->encode();
    putSummaryValue(out, "agentFlavor", s.agentFlavor);
    putSummaryValue(out, "customAgentName", s.customAgentName);
    putSummaryValue(out, "parentSessionId", s.parentSessionId);
    putSummaryValue(out, "encryptionUnavailable", s.encryptionUnavailable);
    // Written as a name too, which summaryUnreadableReason expects as a string.
    if (s.encryptionUnavailableReason)
        out["encryptionUnavailableReason"] =
            std::string(sessionUnreadableReasonWire.name(*s.encryptionUnavailableReason));
    putSummaryValue(out, "nativeSessionKey", s.nativeSessionKey);
    out["extraNativeKeys"] = s.extraNativeKeys;
    putSummaryValue(out, "backgroundReason", s.backgroundReason);
    putSummaryValue(out, "messageSeq", s.messageSeq);
    putSummaryValue(out, "lastReplySeq", s.lastReplySeq);
    putSummaryValue(out, "lastMessageAt", s.lastMessageAt);
    putSummaryValue(out, "userMessageCount", s.userMessageCount);
    out["isAdopted"] = s.isAdopted;
    out["isReadOnlyAdoption"] = s.isReadOnlyAdoption;
    putSummaryValue(out, "continuesSessionId", s.continuesSessionId);
    putSummaryValue(out, "forkedFrom", s.forkedFrom);
    putSummaryValue(out, "currentTool", s.currentTool);
    if (s.limitHint)
        out["limitHint"] = s.limitHint->encode();
    // A present but empty list is written as an empty array and an absent one is left out, which
    // keeps the two apart when the text is read back.
    if (s.subagentRuns) {
        Json runs = Json::array();
        for (const auto& run : *s.subagentRuns)
            runs.push_back(run.encode());
        out["subagentRuns"] = std::move(runs);
    }
    if (s.zent)
        out["zent"] = *s.zent;
    return out;
}

// Text that does not parse and JSON that is not a valid summary give the same empty result, so a
// caller cannot tell which it was; use decode directly when the reason matters.
std::optional<SessionSummary> SessionSummaryCodec::decodeText(std::string_view text) {
    auto parsed = json::tryParse(text);
    if (!parsed)
        return std::nullopt;
    // Only JsonError is caught. A nested decoder that throws another standard exception still ends
    // here because nestedSummaryValue has converted it; a new nested field read without that
    // wrapper could let its exception escape.
    try {
        return decode(*parsed);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

} // namespace zentrova::kit
