/*
 * Builds the ordered list of chat items while a transcript is read: new items go to the end, and
 * later news about an old item changes it in place. Lookup tables hold positions in `items`, which
 * stay right because these methods append or replace entries and never remove or reorder them. A
 * tool call and its result are joined by call id in either order, a result that comes first being
 * held until its call appears. Once reading is over, `settleRunningTools` closes calls left
 * without a result, and `chatItems` copies the list out.
 */
#include "kit/Messages/NormalizationState.hpp"

#include "domain/Zent/ZentScheduleCreated.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

/// A question to the user ends with an error result when the person answers outside the tool; that
/// is still an answer.
bool isAskUserQuestion(std::string_view name) {
    // Folds case, "_" and "-" away, so "AskUserQuestion" and "ask_user_question" compare equal.
    std::string folded;
    for (char c : platform::text::lowercased(name))
        if (c != '_' && c != '-')
            folded.push_back(c);
    return folded == "askuserquestion";
}

} // namespace

NormalizationState::NormalizationState(MessageNormalizationOptions options_)
    : options(std::move(options_)) {}

// When several entries share an id, this gives the earliest one, as `appendEntry` records it.
std::optional<std::size_t> NormalizationState::firstWithId(std::string_view id) const {
    auto it = firstById_.find(std::string(id));
    if (it == firstById_.end())
        return std::nullopt;
    return it->second;
}

// The way by which the methods here add an entry, and the place where the lookup tables are
// filled. An entry pushed to `items` directly would not be found by id, local id or approval, nor
// settled at the end.
void NormalizationState::appendEntry(WorkItem entry) {
    const std::size_t index = items.size();
    // `try_emplace` leaves an existing id alone, so the first entry wins, while the assignment for
    // local ids below lets the latest win.
    firstById_.try_emplace(entry.id, index);
    if (entry.localId)
        lastByLocalId_[*entry.localId] = index;
    if (const auto* approval = entry.chatItem.as<ChatItem::ApprovalRequest>())
        firstApproval_.try_emplace(approval->id, index);
    if (const auto* tool = entry.chatItem.as<ChatItem::ToolCall>();
        tool && tool->status == ToolCallStatus::running)
        runningTools_.push_back(index);
    // Has to come last: the tables above read from `entry`, and the move empties it.
    items.push_back(std::move(entry));
}

// Appends an item, or joins a piece of streamed text to the text before it. "Hel" and "lo" from
// the same assistant message become one item "Hello", provided nothing was added between them and
// both are thinking or both are not.
void NormalizationState::append(ChatItem item, const std::optional<std::string>& assistantMessageID) {
    if (const auto* text = item.as<ChatItem::AgentText>();
        text && assistantMessageID == lastAssistantMessageID && !items.empty()) {
        if (auto* last = std::get_if<ChatItem::AgentText>(&items.back().chatItem.payload());
            last && last->isThinking == text->isThinking) {
            last->text += text->text;
            lastAssistantMessageID = assistantMessageID;
            return;
        }
    }
    // The id is copied out first, because the item is moved into the entry on the next line.
    std::string id = item.id();
    appendEntry(WorkItem{std::move(id), std::nullopt, MessageSendState::delivered, std::move(item)});
    lastAssistantMessageID = assistantMessageID;
}

// Adds a message from the user. One whose local id is already known replaces the content of that
// entry, so a message shown while sending isn't listed twice; the entry keeps its place, its id
// and its send state.
void NormalizationState::appendUser(ChatItem item, const std::optional<std::string>& localId) {
    if (localId)
        if (auto it = lastByLocalId_.find(*localId); it != lastByLocalId_.end()) {
            items[it->second].chatItem = std::move(item);
            return;
        }
    // Without a local id there is nothing to look up, and the message counts as delivered.
    const MessageSendState state = localId ? options.sendState(*localId) : MessageSendState::delivered;
    std::string id = item.id();
    appendEntry(WorkItem{std::move(id), localId, state, std::move(item)});
}

// Gives the output of a slash command to the command it follows. Only the last item is considered,
// and only while it has no output; otherwise the output becomes an item of its own, without a
// command, so it isn't lost and overwrites nothing.
void NormalizationState::attachSlashOutput(const std::string& messageID,
                                           const ParsedLocalCommandOutput& output) {
    if (!items.empty())
        if (auto* last = std::get_if<ChatItem::SlashCommand>(&items.back().chatItem.payload());
            last && !last->output) {
            last->output = output.text;
            last->isError = output.isError;
            last->truncated = output.truncated;
            return;
        }
    appendEntry(WorkItem{messageID, std::nullopt, MessageSendState::delivered,
                         ChatItem::SlashCommand{messageID, std::nullopt, std::nullopt, output.text,
                                                output.isError, output.truncated}});
}

// `ref` is compared with entry ids, not local ids, and an unknown one is ignored. The state is
// kept both in the entry and in the user text, and the two have to change together.
void NormalizationState::setSendState(std::string_view ref, MessageSendState state,
                                      const std::optional<std::string>& reason) {
    const auto index = firstWithId(ref);
    if (!index)
        return;
    WorkItem& entry = items[*index];
    entry.sendState = state;
    if (auto* user = std::get_if<ChatItem::UserText>(&entry.chatItem.payload())) {
        user->sendState = state;
        // Any state but failed clears the reason, so a message sent again doesn't keep its old
        // error.
        user->failureReason = state == MessageSendState::failed ? reason : std::nullopt;
    }
}

// Shows a plan under a fixed id. A new version takes the place of the old one instead of adding a
// second, and an empty version is ignored, which leaves the earlier plan standing.
void NormalizationState::upsertPlan(const std::string& id, std::vector<PlanEntry> entries,
                                    std::optional<std::string> explanation) {
    if (entries.empty())
        return;
    ChatItem plan = ChatItem::Plan{id, std::move(entries), std::move(explanation)};
    if (const auto index = firstWithId(id)) {
        items[*index].chatItem = std::move(plan);
        return;
    }
    appendEntry(WorkItem{id, std::nullopt, MessageSendState::delivered, std::move(plan)});
}

// Adds a tool call, or refreshes the one already known under the same call id. A refresh replaces
// the name, title and hint but leaves the status and any result as they are.
void NormalizationState::upsertTool(const std::string& id, const std::optional<std::string>& callId,
                                    const std::string& name, const Object& args,
                                    const std::optional<std::string>& description,
                                    const std::optional<std::string>& humanTitle,
                                    const std::optional<ToolCallSummaryProjection>& summary) {
    std::string title = MessageNormalizer::resolvedToolTitle(humanTitle, name, args);
    std::string argsSummary;
    // The hint comes from the first source that has one: the description, the agent's summary,
    // then the raw arguments.
    if (description)
        argsSummary = *description;
    else if (auto hint = MessageNormalizer::summaryArgHint(summary))
        argsSummary = std::move(*hint);
    else
        argsSummary = MessageNormalizer::argumentSummary(name, args);
    std::vector<FileEdit> edits = MessageNormalizer::resolvedFileEdits(name, args, summary);

    // Joins the new summary with the one stored for the item, so news from the call and from its
    // result build on each other.
    const auto mergeSummary = [&](const std::string& itemId) {
        if (!summary)
            return;
        auto it = toolProjections.find(itemId);
        std::optional<ToolCallSummaryProjection> current;
        if (it != toolProjections.end())
            current = it->second;
        toolProjections[itemId] = summary->merged(current);
    };

    if (callId)
        if (auto known = toolsByCallId.find(*callId); known != toolsByCallId.end()) {
            auto* tool = std::get_if<ChatItem::ToolCall>(&items[known->second].chatItem.payload());
            // The entry may have been given other content since, for instance by `upsertPlan`
            // under the same id.
            if (!tool)
                return;
            tool->callId = callId;
            tool->name = name;
            tool->title = std::move(title);
            tool->argsSummary = std::move(argsSummary);
            // A refresh without edits keeps those found earlier.
            if (!edits.empty())
                tool->fileEdits = std::move(edits);
            // Uses the id of the existing item, since the repeated call may arrive with a
            // different `id`.
            mergeSummary(tool->id);
            return;
        }

    appendEntry(
        WorkItem{id, std::nullopt, MessageSendState::delivered,
                 ChatItem::ToolCall{id, callId, name, std::move(title), std::move(argsSummary),
                                    ToolCallStatus::running, std::nullopt, std::move(edits), std::nullopt}});
    mergeSummary(id);
    // A call without a call id can't be matched with a result, so it stays running until
    // `settleRunningTools`.
    if (!callId)
        return;
    // Must precede the held result below: `completeTool` finds the call through this table and
    // would otherwise put the result back on hold.
    toolsByCallId[*callId] = items.size() - 1;
    if (auto held = resultsByCallId.find(*callId); held != resultsByCallId.end()) {
        // Moved into a local before the erase, because `completeTool` receives a pointer into it.
        HeldResult result = std::move(held->second);
        resultsByCallId.erase(held);
        completeTool(id, callId, result.result ? &*result.result : nullptr, result.isError, std::nullopt,
                     result.summary);
    }
}

// An outcome stored under the request's own id wins over one stored under the tool use.
std::optional<ApprovalOutcome>
NormalizationState::approvalState(std::string_view requestID,
                                  const std::optional<std::string>& toolUseID) const {
    if (auto it = options.approvalOutcomes.find(requestID); it != options.approvalOutcomes.end())
        return it->second;
    if (toolUseID)
        if (auto it = options.approvalOutcomes.find(*toolUseID); it != options.approvalOutcomes.end())
            return it->second;
    return std::nullopt;
}

void NormalizationState::completeApproval(const std::optional<std::string>& callId,
                                          const ApprovalOutcome& outcome) {
    if (!callId)
        return;
    // A recorded position may since hold something else, so the item itself is checked before it
    // is used.
    const auto holds = [&](std::size_t index) {
        const auto* approval = items[index].chatItem.as<ChatItem::ApprovalRequest>();
        return approval && approval->id == *callId;
    };
    std::optional<std::size_t> target;
    if (auto it = firstApproval_.find(*callId); it != firstApproval_.end()) {
        if (holds(it->second)) {
            target = it->second;
        } else {
            // The first one was replaced since; look for the next, as a scan from the start would.
            for (std::size_t i = it->second + 1; i < items.size() && !target; ++i)
                if (holds(i))
                    target = i;
        }
    }
    if (!target)
        return;
    auto* approval = std::get_if<ChatItem::ApprovalRequest>(&items[*target].chatItem.payload());
    approval->state = outcome.state;
}

// Applies a result to its tool call. The approval is settled first, so it takes effect even when
// the call itself is not known yet.
void NormalizationState::completeTool(std::string_view, const std::optional<std::string>& callId,
                                      const platform::JsonValue* result, bool isError,
                                      const std::optional<ApprovalOutcome>& approval,
                                      const std::optional<ToolCallSummaryProjection>& summary) {
    if (approval)
        completeApproval(callId, *approval);
    if (!callId)
        return;
    auto known = toolsByCallId.find(*callId);
    if (known == toolsByCallId.end()) {
        // The result is copied, as the caller's pointer may not live until the call arrives. A
        // second early result for the same call replaces the first.
        resultsByCallId[*callId] =
            HeldResult{result ? std::optional<MessageJSONValue>(*result) : std::nullopt, isError, summary};
        return;
    }
    auto* tool = std::get_if<ChatItem::ToolCall>(&items[known->second].chatItem.payload());
    // The first result stands and later ones are ignored. An unfinished call is not excluded, so a
    // result arriving after `settleRunningTools` still completes it.
    if (!tool || tool->status == ToolCallStatus::completed || tool->status == ToolCallStatus::error)
        return;

    const auto decoded = MessageNormalizer::decodeToolResult(result, isError);
    std::optional<std::string> raw = decoded.rawJSON;
    // For this tool the raw result is the whole result: a string as it is, anything else as
    // compact JSON. If the encoding fails, the decoded raw text stays.
    if (tool->name == domain::ZentScheduleCreated::toolName && result) {
        if (const auto* text = result->stringValue())
            raw = *text;
        else if (auto encoded = MessageJSONValue::compactText(*result))
            raw = std::move(*encoded);
    }
    bool failed = decoded.isError;
    std::optional<std::int64_t> exitCode = decoded.exitCode;
    std::optional<std::string> text = decoded.text;
    if (summary) {
        failed = failed || summary->isError;
        // The summary's code fills in only where the result gave none, and only when it is not 0:
        // a 2 is taken over, a 0 leaves the code empty.
        if (!exitCode && summary->exitCode && *summary->exitCode != 0)
            exitCode = summary->exitCode;
        // The agent's line is a last resort, used when the result has neither text nor raw
        // content.
        if ((!text || text->empty()) && !raw && summary->resultLine)
            text = summary->resultLine;
    }
    ToolCallStatus status = ToolCallStatus::completed;
    if (failed && !isAskUserQuestion(tool->name))
        status = ToolCallStatus::error;
    // Takes a copy of `raw`, which is moved into the item just below. `failed` is passed on
    // unchanged, even where the status above stayed completed for a question.
    MessageNormalizer::DecodedToolResult shown{text, failed, decoded.truncated, exitCode, raw};
    tool->status = status;
    tool->resultPreview = MessageNormalizer::resultPreviewText(shown);
    tool->resultRaw = std::move(raw);
    if (summary) {
        auto it = toolProjections.find(tool->id);
        std::optional<ToolCallSummaryProjection> current;
        if (it != toolProjections.end())
            current = it->second;
        toolProjections[tool->id] = summary->merged(current);
    }
}

// Marks calls that never received a result as unfinished. It goes through the positions noted by
// `appendEntry` instead of the whole list.
void NormalizationState::settleRunningTools() {
    for (const std::size_t index : runningTools_) {
        auto* tool = std::get_if<ChatItem::ToolCall>(&items[index].chatItem.payload());
        // Positions are not removed when a call completes, so finished or replaced entries turn up
        // here and are passed over.
        if (!tool || tool->status != ToolCallStatus::running)
            continue;
        tool->status = ToolCallStatus::unfinished;
        // Recorded under the call id where there is one, otherwise under the id of the entry.
        unfinishedSettledIds.insert(tool->callId ? *tool->callId : items[index].id);
    }
    // None of these is running any more; a call appended later registers itself again.
    runningTools_.clear();
}

// Copies the items in order and leaves the state as it was, so reading can go on afterwards. The
// entries' local ids and send states are not part of the result.
std::vector<ChatItem> NormalizationState::chatItems() const {
    std::vector<ChatItem> out;
    out.reserve(items.size());
    for (const auto& entry : items)
        out.push_back(entry.chatItem);
    return out;
}

} // namespace zentrova::kit
