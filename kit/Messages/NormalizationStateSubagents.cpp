// A sub-agent's session envelope mapped onto one operation of the sub-agent tree; nothing of it reaches
// the main timeline.

#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Messages/NormalizationState.hpp"
#include "kit/Messages/RawChatMessage.hpp"

#include <array>

namespace zentrova::kit {

namespace {

using J = MessageJSONValue;

// Operations of the sub-agent tree that an event can ask for. Several wire names share one value,
// so finish has to look at the name again to tell a failure from a normal end.
enum class SubagentEvent { start, finish, toolStart, toolEnd, text, approval };

// Exact, case-sensitive match by a scan of the table, with the hyphen and underscore spellings
// listed separately. A name not in the table gives nothing, and the caller then drops the event.
std::optional<SubagentEvent> eventKind(std::string_view t) {
    // The 15 has to equal the number of rows. A larger number would still compile and leave rows
    // with an empty name mapped to start, so an event with an empty "t" would begin a sub-agent.
    static constexpr std::array<std::pair<std::string_view, SubagentEvent>, 15> kinds{{
        {"start", SubagentEvent::start},
        {"subagent-start", SubagentEvent::start},
        {"stop", SubagentEvent::finish},
        {"subagent-stop", SubagentEvent::finish},
        {"subagent-result", SubagentEvent::finish},
        {"subagent-failed", SubagentEvent::finish},
        {"tool-call-start", SubagentEvent::toolStart},
        {"tool_call_start", SubagentEvent::toolStart},
        {"tool-call-end", SubagentEvent::toolEnd},
        {"tool_call_end", SubagentEvent::toolEnd},
        {"text", SubagentEvent::text},
        {"subagent-text", SubagentEvent::text},
        {"approval-request", SubagentEvent::approval},
        {"approval_request", SubagentEvent::approval},
        {"subagent-approval", SubagentEvent::approval},
    }};
    for (const auto& [name, kind] : kinds)
        if (name == t)
            return kind;
    return std::nullopt;
}

// Copies the string out, so that callers can chain fallbacks with value_or; nothing when the
// lookup finds no string.
std::optional<std::string> stringOf(const J::Object& object, std::string_view key) {
    if (const auto* value = J::string(object, key))
        return *value;
    return std::nullopt;
}

} // namespace

// Reads the fields that several operations share, then makes one builder call chosen by the event
// kind. Values in the event come first, with the envelope or the message as fallback.
void NormalizationState::recordSubagentEnvelope(const RawChatMessage& message, const Object& envelope,
                                                const Object& event, const std::string& subagentId) {
    // "unknown" is not in the table, so an event without a type ends at the return below and
    // leaves the tree as it was.
    const std::string t = stringOf(event, "t").value_or("unknown");
    const auto kind = eventKind(t);
    if (!kind)
        return;
    // Also stands in further down for a missing call id or approval request id.
    const std::string envelopeId = stringOf(envelope, "id").value_or(message.id);
    const std::string nativeChildId = stringOf(event, "nativeChildId").value_or(subagentId);
    // The event's own time wins, then the envelope's, then the message's. With no "observedAt", an
    // envelope time of 500 and a createdAt of 900, the result is 500.
    const std::int64_t observedAt =
        J::integer(event, "observedAt").value_or(J::integer(envelope, "time").value_or(message.createdAt));
    const std::int64_t seq = J::integer(event, "seq").value_or(message.seq);
    const auto runId = stringOf(event, "runId");
    const auto attemptId = stringOf(event, "attemptId");
    // The event names the parent by its native id, which the builder translates to its own node
    // id; without "parentChildId" the start call gets no parent.
    std::optional<std::string> parent;
    if (const auto* native = J::string(event, "parentChildId"))
        parent = subagentBuilder.nodeId(*native);
    std::optional<SubagentStatus> status;
    if (const auto* wire = J::string(event, "status"))
        status = subagentStatusFromWire(*wire);

    switch (*kind) {
    case SubagentEvent::start:
        subagentBuilder.start({nativeChildId, envelopeId, stringOf(event, "title"), stringOf(event, "call"),
                               parent, runId, attemptId, seq, observedAt});
        return;
    case SubagentEvent::finish: {
        // A status read from the event outranks the event name. Without one, "subagent-failed"
        // ends as failed, while "stop" or "subagent-result" ends as completed.
        const SubagentStatus ended =
            status.value_or(t == "subagent-failed" ? SubagentStatus::failed : SubagentStatus::completed);
        auto failure = stringOf(event, "failure");
        if (!failure)
            failure = stringOf(event, "reason");
        subagentBuilder.finish(nativeChildId, ended, stringOf(event, "resultRef"), failure, seq, observedAt);
        return;
    }
    case SubagentEvent::toolStart: {
        // A start and its end meet through this id. When "call" is missing both cases fall back to
        // the envelope id, so the fallback must stay the same in the two.
        const std::string callId = stringOf(event, "call").value_or(envelopeId);
        const std::string name = stringOf(event, "name").value_or("unknown");
        const Object* given = J::object(event, "args");
        // Missing arguments become an empty object, because the title and summary helpers below
        // take an object and not a pointer.
        const Object args = given ? *given : Object{};
        const auto title = stringOf(event, "title");
        const auto description = stringOf(event, "description");
        // A title or description in the event is taken as it is, even when empty; the helpers
        // derive one from the name and arguments only when the field is absent.
        subagentBuilder.upsertToolCall(
            nativeChildId, callId, name, title ? *title : MessageNormalizer::toolTitle(name, args),
            description ? *description : MessageNormalizer::argumentSummary(name, args), seq, observedAt);
        return;
    }
    case SubagentEvent::toolEnd: {
        const std::string callId = stringOf(event, "call").value_or(envelopeId);
        subagentBuilder.completeToolCall(nativeChildId, callId, J::member(event, "result"),
                                         J::isTrue(event, "isError"), seq, observedAt);
        return;
    }
    case SubagentEvent::text:
        subagentBuilder.appendText(nativeChildId, stringOf(event, "text").value_or(""), seq, observedAt);
        return;
    case SubagentEvent::approval: {
        // The approval is keyed by "requestId", else by "call", else by the envelope id.
        auto requestId = stringOf(event, "requestId");
        if (!requestId)
            requestId = stringOf(event, "call");
        auto summary = stringOf(event, "description");
        if (!summary)
            summary = stringOf(event, "summary");
        // With neither "description" nor "summary", a localised text saying that approval is
        // needed is used, in the language resolved while the event is being recorded.
        if (!summary)
            summary = domain::ZVLocalizer::format("需要批准", KitResources::bundle().get(),
                                                  domain::ZVLanguage::resolved(), {});
        // A missing state is passed on as nothing, which leaves the choice of the default to
        // approvalStateFromWire.
        const auto* state = J::string(event, "state");
        subagentBuilder.addApproval(
            nativeChildId, requestId.value_or(envelopeId), stringOf(event, "tool").value_or("unknown"),
            *summary, approvalStateFromWire(state ? std::optional<std::string_view>(*state) : std::nullopt),
            options.parentSessionId, runId, attemptId, observedAt);
        return;
    }
    }
}

} // namespace zentrova::kit
