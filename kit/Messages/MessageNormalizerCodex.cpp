// Flat Codex events: agent text, reasoning, tool calls and tool results.

#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Messages/NormalizationState.hpp"
#include "kit/Messages/RawChatMessage.hpp"

namespace zentrova::kit {

namespace {

using J = MessageJSONValue;
using Object = MessageNormalizer::Object;

std::optional<std::string> stringOf(const Object& object, std::string_view key) {
    if (const auto* value = J::string(object, key))
        return *value;
    return std::nullopt;
}

} // namespace

// Data that is absent or isn't an object is treated as an event without a type and ends as
// "codex.unknown". Each event gives at most one message's worth of rows, so the message id is used
// as it is, without the block suffix the Claude path needs.
void MessageNormalizer::normalizeCodex(const RawChatMessage& message, const Value* data,
                                       NormalizationState& state) {
    static const Object emptyObject;
    const Object* given = data ? data->objectValue() : nullptr;
    const Object& event = given ? *given : emptyObject;
    const std::string type = stringOf(event, "type").value_or("unknown");

    if (type == "message" || type == "reasoning") {
        // Both kinds read the same "message" member; the last field alone tells reasoning from
        // answer text. A missing text gives an empty item rather than none.
        state.append(
            ChatItem::AgentText{message.id, stringOf(event, "message").value_or(""), type == "reasoning"},
            std::nullopt);
    } else if (type == "tool-call" || type == "tool_call") {
        const auto name = stringOf(event, "name");
        const Object* input = J::object(event, "input");
        // Arguments count only when they are an object. Given as a string, for example, they are
        // replaced by the empty object, and the call is still recorded.
        const Object& args = input ? *input : emptyObject;
        if (auto plan = planItem(name, args))
            state.upsertPlan("plan-current", std::move(plan->first), std::move(plan->second));
        auto callId = stringOf(event, "callId");
        // The fallback differs by event: a call falls back to "id", a result to "tool_use_id". For
        // the two to meet, whichever keys are used must carry the same value.
        if (!callId)
            callId = stringOf(event, "id");
        state.upsertTool(message.id, callId, name.value_or("unknown"), args, std::nullopt,
                         stringOf(event, "title"), toolCallSummaryProjection(J::member(event, "summary")));
    } else if (type == "tool-call-result" || type == "tool_call_result") {
        auto callId = stringOf(event, "callId");
        if (!callId)
            callId = stringOf(event, "tool_use_id");
        const Value* result = J::member(event, "output");
        if (!result)
            result = J::member(event, "content");
        // Only a true is_error marks a failure; a missing flag means success. This path passes no
        // approval outcome.
        state.completeTool(message.id, callId, result, J::isTrue(event, "is_error"), std::nullopt,
                           toolCallSummaryProjection(J::member(event, "summary")));
    } else {
        state.append(ChatItem::Unknown{message.id, "codex." + type}, std::nullopt);
    }
}

} // namespace zentrova::kit
