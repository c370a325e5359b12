// Lines of a Claude Code transcript, as the terminal mirror writes them: the line's own skip rules, user
// texts through the harness classifier, and the content blocks (text, thinking, tool use, tool result)
// of assistant and user lines.

#include "kit/Messages/HarnessMessageClassifier.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "kit/Messages/NormalizationState.hpp"
#include "kit/Messages/RawChatMessage.hpp"

namespace zentrova::kit {

namespace {

using J = MessageJSONValue;
using Object = MessageNormalizer::Object;
using Value = MessageNormalizer::Value;

std::optional<std::string> stringOf(const Object& object, std::string_view key) {
    if (const auto* value = J::string(object, key))
        return *value;
    return std::nullopt;
}

const Object& emptyObject() {
    static const Object empty;
    return empty;
}

// Lets callers chain lookups without null checks: a missing object reads as one with no members.
// The result is a reference to the argument or to the static empty object, so it never refers to a
// temporary.
const Object& objectOr(const Object* object) {
    return object ? *object : emptyObject();
}

// Builds an id that is unique per block, since one message can hold several. For message "m1",
// kind "text" and index 2 the result is "m1#text-2". The dispatching normalize maps such ids back
// to "m1".
std::string blockId(const std::string& messageId, std::string_view kind, std::size_t index) {
    std::string id = messageId;
    id += "#";
    id += kind;
    id += "-";
    id += std::to_string(index);
    return id;
}

} // namespace

// Filters the line first, then branches on its type. Assistant lines and user lines with an array
// of blocks share normalizeClaudeContent; a user line whose content is a plain string goes to the
// classifier instead. All the references and pointers taken here point into the message's content
// or the static empty object, so nothing is copied until an item is built.
void MessageNormalizer::normalizeClaudeOutput(const RawChatMessage& message, const Object& content,
                                              NormalizationState& state) {
    const Object& line = objectOr(J::object(content, "data"));
    const std::string type = stringOf(line, "type").value_or("unknown");
    // Sidechain lines are left out before anything else is looked at, whatever their type.
    if (J::isTrue(line, "isSidechain"))
        return;
    const bool isMeta = J::isTrue(line, "isMeta");
    const Object& model = objectOr(J::object(line, "message"));
    const std::string* text = J::string(model, "content");
    if (J::isTrue(line, "isCompactSummary"))
        return;
    // A meta line goes on only if it is a user line with plain string content, because that is the
    // one path that passes isMeta to the classifier. Meta lines of other types, and meta user
    // lines made of blocks, end here.
    if (isMeta && !(type == "user" && text))
        return;

    // Calls the visitor for each element of the content array, and not at all if content isn't an
    // array. The index is the position in that array, so ids built from it don't shift when a
    // neighbouring block is of an unknown kind.
    const auto eachBlock = [&](auto&& visit) {
        if (const auto* blocks = J::array(model, "content"))
            for (std::size_t n = 0; n < blocks->size(); ++n) {
                const Object* block = (*blocks)[n].objectValue();
                // The visitor gets its own copy, which it may change without touching the message.
                // An element that isn't an object arrives as an empty one and ends as an Unknown
                // item "claude.content.unknown".
                visit(block ? *block : Object{}, n);
            }
    };

    if (type == "assistant") {
        // The model's message id belongs to the whole line, so it is read once and passed with
        // each block; normalizeClaudeContent attaches it to text blocks only.
        const auto assistantId = stringOf(model, "id");
        eachBlock([&](Object block, std::size_t n) {
            normalizeClaudeContent(message, std::move(block), n, assistantId, state);
        });
    } else if (type == "user") {
        if (text) {
            const auto* originObject = J::object(line, "origin");
            const auto origin = originObject ? stringOf(*originObject, "kind") : std::nullopt;
            // Three outcomes: a row is shown as a harness item, human text as a user message, and
            // text that is neither leaves no trace in the chat.
            const auto classified = HarnessMessageClassifier::classify(*text, origin, isMeta);
            if (const auto* row = classified.asRow())
                state.append(ChatItem::Harness{message.id, *row}, std::nullopt);
            else if (classified.isHuman())
                state.appendUser(ChatItem::UserText{message.id, *text, std::nullopt,
                                                    MessageSendState::delivered, std::nullopt},
                                 std::nullopt);
            return;
        }
        // This value sits on the line, outside the blocks, so it has to be copied into the
        // tool_result block before the block is handled on its own.
        const Value* toolUseResult = J::member(line, "toolUseResult");
        eachBlock([&](Object block, std::size_t n) {
            if (const auto* blockType = J::string(block, "type"); blockType && *blockType == "tool_result") {
                // The line's result takes precedence over the block's content. With neither, the
                // key is erased, so that a "preferredResult" already present in the incoming block
                // can't pass for the one set here.
                if (toolUseResult)
                    block.insert_or_assign("preferredResult", *toolUseResult);
                else if (const auto* own = J::member(block, "content"))
                    block.insert_or_assign("preferredResult", Value(*own));
                else
                    block.erase("preferredResult");
            }
            normalizeClaudeContent(message, std::move(block), n, std::nullopt, state);
        });
    } else if (type == "result" || type == "summary") {
        // The type doubles as the key: a line of type "summary" is read from its "summary" member.
        // If that member isn't a string, the line adds nothing.
        if (const auto* said = J::string(line, type))
            state.append(ChatItem::AgentText{message.id, *said, false}, std::nullopt);
    } else if (type != "system") {
        state.append(ChatItem::Unknown{message.id, "claude." + type}, std::nullopt);
    }
}

// Takes the block by value because it first rewrites the alternative spellings into the tool_use
// and tool_result shape. After that a single set of branches serves both forms.
void MessageNormalizer::normalizeClaudeContent(const RawChatMessage& message, Object block,
                                               std::size_t blockIndex,
                                               const std::optional<std::string>& assistantMessageID,
                                               NormalizationState& state) {
    std::string type = stringOf(block, "type").value_or("unknown");
    if (type == "tool-call") {
        // The callId replaces an "id" the block may carry, since the tool_use branch reads only
        // "id". Without a string callId the existing id stays.
        if (const auto* callId = J::string(block, "callId"))
            block.insert_or_assign("id", Value(*callId));
        type = "tool_use";
    } else if (type == "tool-call-result") {
        if (const auto* callId = J::string(block, "callId"))
            block.insert_or_assign("tool_use_id", Value(*callId));
        // The output is used only when the block has no content of its own, so existing content is
        // never overwritten.
        if (!J::member(block, "content"))
            if (const auto* output = J::member(block, "output"))
                block.insert_or_assign("content", Value(*output));
        type = "tool_result";
    }

    if (type == "text") {
        state.append(ChatItem::AgentText{blockId(message.id, "text", blockIndex),
                                         stringOf(block, "text").value_or(""), false},
                     assistantMessageID);
    } else if (type == "thinking") {
        auto thought = stringOf(block, "thinking");
        if (!thought)
            thought = stringOf(block, "text");
        // Thinking is appended without the assistant message id, unlike the text above.
        state.append(
            ChatItem::AgentText{blockId(message.id, "thinking", blockIndex), thought.value_or(""), true},
            std::nullopt);
    } else if (type == "tool_use") {
        const auto name = stringOf(block, "name");
        const Object& input = objectOr(J::object(block, "input"));
        // As with the other agents, a recognised plan updates the shared plan entry and the call
        // is still recorded as a tool.
        if (auto plan = planItem(name, input))
            state.upsertPlan("plan-current", std::move(plan->first), std::move(plan->second));
        state.upsertTool(blockId(message.id, "tool", blockIndex), stringOf(block, "id"),
                         name.value_or("unknown"), input, stringOf(block, "description"),
                         stringOf(block, "title"), toolCallSummaryProjection(J::member(block, "summary")));
    } else if (type == "tool_result") {
        // The preferred result is set only for blocks of type "tool_result" in user lines. Others,
        // such as a rewritten "tool-call-result", depend on the fallback to content.
        const Value* result = J::member(block, "preferredResult");
        if (!result)
            result = J::member(block, "content");
        // The result is matched by tool_use_id, not by a block id. An approval decision stored in
        // the block's permissions travels with it, so the tool's row can take both from one call.
        state.completeTool(message.id, stringOf(block, "tool_use_id"), result, J::isTrue(block, "is_error"),
                           approvalOutcome(J::member(block, "permissions")),
                           toolCallSummaryProjection(J::member(block, "summary")));
    } else {
        state.append(ChatItem::Unknown{message.id, "claude.content." + type}, std::nullopt);
    }
}

} // namespace zentrova::kit
