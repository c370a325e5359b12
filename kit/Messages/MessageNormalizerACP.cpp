// Updates of agents that speak the Agent Client Protocol: streamed answer and thinking text, tool calls
// and their results, file edits, terminal output, permission requests and plans.

#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Messages/NormalizationState.hpp"
#include "kit/Messages/RawChatMessage.hpp"

#include <array>

namespace zentrova::kit {

namespace {

using J = MessageJSONValue;
using Object = MessageNormalizer::Object;
using Value = MessageNormalizer::Value;

// The terminal result of the type lookup, so that several spellings share one branch of the
// switch. The ignored value is distinct from "no match": a listed type marked ignored yields no
// row, while an unlisted type yields an Unknown row.
enum class Update { message, thinking, toolCall, toolResult, fileEdit, terminalOutput, permission, ignored };

// Exact, case-sensitive lookup by linear scan. An empty optional means the type isn't in the
// table, which normalizeACP turns into an Unknown item rather than dropping the update.
std::optional<Update> updateKind(std::string_view kind) {
    // The size is written by hand and must match the number of entries. A larger size would leave
    // value-initialised pairs at the end, an empty name with the first enumerator, so an empty
    // type string would be taken for message. A smaller one doesn't compile.
    static constexpr std::array<std::pair<std::string_view, Update>, 17> kinds{{
        {"message", Update::message},
        {"reasoning", Update::thinking},
        {"thinking", Update::thinking},
        {"tool-call", Update::toolCall},
        {"tool_call", Update::toolCall},
        {"tool-result", Update::toolResult},
        {"tool-call-result", Update::toolResult},
        {"tool_call_result", Update::toolResult},
        {"file-edit", Update::fileEdit},
        {"file-change", Update::fileEdit},
        {"file_change", Update::fileEdit},
        {"terminal-output", Update::terminalOutput},
        {"permission-request", Update::permission},
        {"task_started", Update::ignored},
        {"task_complete", Update::ignored},
        {"turn_aborted", Update::ignored},
        {"token_count", Update::ignored},
    }};
    for (const auto& [name, update] : kinds)
        if (name == kind)
            return update;
    return std::nullopt;
}

// A missing key and a value that isn't a string both give an empty optional, so callers supply one
// default for both cases.
std::optional<std::string> stringOf(const Object& object, std::string_view key) {
    if (const auto* value = J::string(object, key))
        return *value;
    return std::nullopt;
}

/// The first of the keys that holds a string.
std::optional<std::string> firstString(const Object& object, std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
        if (const auto* value = J::string(object, key))
            return *value;
    return std::nullopt;
}

// Unlike firstString this doesn't test the value's type, because a tool's result may be an object
// or an array as well as a string. The pointer refers into the given object and is valid only as
// long as that object is.
const Value* firstPresent(const Object& object, std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
        if (const auto* value = J::member(object, key))
            return value;
    return nullptr;
}

} // namespace

// Turns one update into calls on the shared state. Data that is absent or isn't an object is read
// as an empty object, so it has no type and ends as an Unknown item "acp.unknown". Tool calls,
// results and terminal output go through upsertTool and completeTool with the update's callId,
// while the other shown kinds are appended directly.
void MessageNormalizer::normalizeACP(const RawChatMessage& message, const Value* data,
                                     NormalizationState& state) {
    static const Object emptyObject;
    const Object* given = data ? data->objectValue() : nullptr;
    const Object& update = given ? *given : emptyObject;
    const std::string kind = stringOf(update, "type").value_or("unknown");
    const auto which = updateKind(kind);
    // The type is kept in the item's text, so an update of type "foo" appears as "acp.foo".
    if (!which) {
        state.append(ChatItem::Unknown{message.id, "acp." + kind}, std::nullopt);
        return;
    }

    switch (*which) {
    case Update::message:
        state.append(ChatItem::AgentText{message.id, stringOf(update, "message").value_or(""), false},
                     std::nullopt);
        return;
    case Update::thinking:
        state.append(
            ChatItem::AgentText{message.id, firstString(update, {"message", "text"}).value_or(""), true},
            std::nullopt);
        return;
    case Update::toolCall: {
        const Object* input = J::object(update, "input");
        // "args" is consulted only when "input" isn't an object. If neither is one, the call goes
        // on with empty arguments and is still recorded.
        if (!input)
            input = J::object(update, "args");
        const Object& args = input ? *input : emptyObject;
        const auto name = stringOf(update, "name");
        // A call that planItem recognises updates the plan under a fixed id, the same one the
        // Claude and Codex paths use. It isn't a replacement for the tool row: upsertTool runs
        // afterwards in either case.
        if (auto plan = planItem(name, args))
            state.upsertPlan("plan-current", std::move(plan->first), std::move(plan->second));
        state.upsertTool(message.id, stringOf(update, "callId"), name.value_or("unknown"), args, std::nullopt,
                         stringOf(update, "title"), toolCallSummaryProjection(J::member(update, "summary")));
        return;
    }
    case Update::toolResult: {
        bool isError = false;
        // The first of the two spellings that holds a boolean decides, even when it is false:
        // isError false with is_error true gives false. A value of another type, such as the
        // string "true", is passed over, and with no boolean at all the result counts as a
        // success.
        if (const auto* flag = J::member(update, "isError"); flag && flag->boolValue())
            isError = *flag->boolValue();
        else if (const auto* other = J::member(update, "is_error"); other && other->boolValue())
            isError = *other->boolValue();
        state.completeTool(message.id, stringOf(update, "callId"),
                           firstPresent(update, {"output", "content", "data"}), isError, std::nullopt,
                           toolCallSummaryProjection(J::member(update, "summary")));
        return;
    }
    case Update::fileEdit: {
        const std::string path = firstString(update, {"filePath", "file_path", "path", "file"}).value_or("");
        const Object normalized = normalizedEditArgs(update);
        std::vector<FileEdit> edits;
        // Three attempts, from the most specific to the least: the arguments read as an "Edit"
        // call, then edits inferred from their shape, then a bare entry for the path. Each runs
        // only if the one before gave nothing.
        if (auto canonical = canonicalEditName("Edit"))
            edits = canonicalEdits(*canonical, normalized);
        if (edits.empty())
            edits = shapeEdits(normalized);
        // Ensures the list has at least one entry, which edits.front() below depends on. The path
        // may be an empty string if none of the four keys held one.
        if (edits.empty())
            edits.push_back(FileEdit{path, 0, 0, std::nullopt});
        // The title must be built before the list is moved into the item. It names the first
        // edit's path, which needn't be the path read from the update itself.
        const std::string title =
            KitResources::trv(domain::ZVLocalizationValue{"修改 %@", {displayName(edits.front().path)}});
        const std::string argsSummary = stringOf(update, "description").value_or(path);
        // The edit arrives as one finished update, so the row is appended with status completed
        // and doesn't go through upsertTool or completeTool.
        ChatItem item = ChatItem::ToolCall{message.id,   firstString(update, {"id", "callId"}),
                                           "file-edit",  title,
                                           argsSummary,  ToolCallStatus::completed,
                                           std::nullopt, std::move(edits),
                                           std::nullopt};
        state.append(std::move(item), std::nullopt);
        return;
    }
    case Update::terminalOutput:
        // Output is handed on as the result of the call named by callId. No error flag is read
        // from this kind of update, so it is always reported as not an error.
        state.completeTool(message.id, stringOf(update, "callId"), J::member(update, "data"), false,
                           std::nullopt, std::nullopt);
        return;
    case Update::permission: {
        // The permission's own id becomes the item's id, with the message id as fallback. When the
        // two differ, the dispatching normalize records which message the item came from.
        const std::string requestId = stringOf(update, "permissionId").value_or(message.id);
        const std::string tool = stringOf(update, "toolName").value_or("unknown");
        const std::string fallback = domain::ZVLocalizer::format("需要批准", KitResources::bundle().get(),
                                                                 domain::ZVLanguage::resolved(), {});
        // Gives summaryText a value to point at when the update has no description; being static,
        // it outlives the call.
        static const Value null;
        const Value* description = J::member(update, "description");
        const std::string summary = summaryText(description ? description : &null, fallback);
        // The decision may already be known to the state, under the request id or the tool use id.
        // Only when the state has no outcome for them is the request shown as pending.
        const auto outcome = state.approvalState(requestId, stringOf(update, "toolUseId"));
        const ApprovalState approval = outcome ? outcome->state : ApprovalState::pending;
        state.append(ChatItem::ApprovalRequest{requestId, tool, summary, approval}, std::nullopt);
        return;
    }
    case Update::ignored:
        return;
    }
}

} // namespace zentrova::kit
