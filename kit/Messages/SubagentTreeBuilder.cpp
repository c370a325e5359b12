#include "kit/Messages/SubagentTreeBuilder.hpp"

#include "kit/Messages/MessageNormalizer.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace zentrova::kit {

namespace text = platform::text;

SubagentTreeBuilder::SubagentTreeBuilder(const std::optional<std::string>& parentSessionId)
    : parentSessionId_(normalizedParent(parentSessionId)) {}

void SubagentTreeBuilder::reset(const std::optional<std::string>& parentSessionId) {
    *this = SubagentTreeBuilder(parentSessionId);
}

std::optional<std::string> SubagentTreeBuilder::normalizedParent(const std::optional<std::string>& parent) {
    if (!parent)
        return std::nullopt;
    std::string trimmed = text::trim(*parent, text::isSpaceOrNewline);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::string SubagentTreeBuilder::bumpAttempt(std::string_view attemptId) {
    const auto colon = attemptId.rfind(':');
    if (colon == std::string_view::npos)
        return std::string(attemptId) + ":2";
    const std::string_view before = attemptId.substr(0, colon);
    std::string_view after = attemptId.substr(colon + 1);
    std::int64_t next = 2;
    // An optionally signed decimal number; from_chars itself takes "-" but not "+".
    std::string_view digits = after;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    const bool decimal = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                        [](char c) { return c >= '0' && c <= '9'; });
    if (decimal) {
        const std::string_view number = after.front() == '-' ? after : digits;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc() && end == number.data() + number.size()) {
            if (value == std::numeric_limits<std::int64_t>::max())
                return std::string(attemptId) + ":2";
            next = value + 1;
        }
    }
    return std::string(before) + ":" + std::to_string(next);
}

std::string_view SubagentTreeBuilder::parentText() const {
    return parentSessionId_ ? std::string_view(*parentSessionId_) : std::string_view("unknown");
}

std::string SubagentTreeBuilder::nodeId(std::string_view nativeChildId) const {
    std::string id = "sub:";
    id += parentText();
    id += ":";
    id += nativeChildId;
    return id;
}

std::string SubagentTreeBuilder::runId(std::string_view nativeChildId) const {
    std::string id = "run:";
    id += parentText();
    id += ":";
    id += nativeChildId;
    return id;
}

std::string SubagentTreeBuilder::attemptId(std::string_view nativeChildId,
                                           const std::optional<std::string>& runId) const {
    return (runId ? *runId : this->runId(nativeChildId)) + ":1";
}

SubagentNode* SubagentTreeBuilder::find(std::string_view nativeChildId) {
    auto it = nodes_.find(nodeId(nativeChildId));
    return it == nodes_.end() ? nullptr : &it->second;
}

const SubagentNode& SubagentTreeBuilder::start(const Start& start) {
    const std::string id = nodeId(start.nativeChildId);
    auto it = nodes_.find(id);
    if (it == nodes_.end()) {
        SubagentNode node;
        node.id = id;
        node.parentSessionId = parentSessionId_;
        node.runId = start.runId ? *start.runId : runId(start.nativeChildId);
        node.attemptId = start.attemptId ? *start.attemptId : node.runId + ":1";
        node.nativeChildId = start.nativeChildId;
        node.toolUseId = start.toolUseId ? *start.toolUseId : start.envelopeId;
        node.parentChildId = start.parentChildId;
        node.title = start.title;
        node.status = SubagentStatus::running;
        node.seq = start.seq;
        node.observedAt = start.observedAt;
        node.startedAt = start.observedAt;
        it = nodes_.emplace(id, std::move(node)).first;
        nodeOrder_.push_back(id);
        if (start.parentChildId)
            if (auto parent = nodes_.find(*start.parentChildId); parent != nodes_.end()) {
                auto& childIds = parent->second.childIds;
                if (std::find(childIds.begin(), childIds.end(), id) == childIds.end())
                    childIds.push_back(id);
            }
        return it->second;
    }
    SubagentNode& node = it->second;
    if (!isFinished(node.status)) {
        if (!node.title)
            node.title = start.title;
        if (!node.toolUseId)
            node.toolUseId = start.toolUseId ? *start.toolUseId : start.envelopeId;
        node.seq = std::min(node.seq, start.seq);
        node.observedAt = std::min(node.observedAt, start.observedAt);
        node.startedAt = std::min(node.startedAt, start.observedAt);
    } else {
        node.attemptId = bumpAttempt(node.attemptId);
        node.status = SubagentStatus::running;
        node.resultRef.reset();
        node.failure.reset();
        if (start.title)
            node.title = start.title;
        node.observedAt = start.observedAt;
        node.startedAt = start.observedAt;
    }
    return node;
}

const SubagentNode* SubagentTreeBuilder::finish(std::string_view nativeChildId, SubagentStatus status,
                                                const std::optional<std::string>& resultRef,
                                                const std::optional<std::string>& failure, std::int64_t seq,
                                                std::int64_t observedAt) {
    SubagentNode* node = find(nativeChildId);
    if (!node)
        return nullptr;
    if (isFinished(node->status))
        return node;
    node->status = status;
    if (resultRef)
        node->resultRef = resultRef;
    if (failure)
        node->failure = failure;
    node->seq = std::max(node->seq, seq);
    node->observedAt = std::max(node->observedAt, observedAt);
    return node;
}

void SubagentTreeBuilder::upsertToolCall(std::string_view nativeChildId, std::string_view callId,
                                         std::string_view name, std::string_view title,
                                         std::string_view argsSummary, std::int64_t seq,
                                         std::int64_t observedAt) {
    SubagentNode* node = find(nativeChildId);
    if (!node)
        return;
    auto call = std::find_if(node->toolCalls.begin(), node->toolCalls.end(),
                             [&](const SubagentToolCall& c) { return c.callId == callId; });
    if (call == node->toolCalls.end()) {
        SubagentToolCall fresh;
        fresh.id = node->id + ":" + std::string(callId);
        fresh.callId = callId;
        fresh.name = name;
        fresh.title = title;
        fresh.argsSummary = argsSummary;
        node->toolCalls.push_back(std::move(fresh));
    } else {
        if (!name.empty())
            call->name = name;
        if (!title.empty())
            call->title = title;
        if (!argsSummary.empty())
            call->argsSummary = argsSummary;
    }
    node->seq = std::max(node->seq, seq);
    node->observedAt = std::max(node->observedAt, observedAt);
}

void SubagentTreeBuilder::completeToolCall(std::string_view nativeChildId, std::string_view callId,
                                           const platform::JsonValue* result, bool isError, std::int64_t seq,
                                           std::int64_t observedAt) {
    SubagentNode* node = find(nativeChildId);
    if (!node)
        return;
    auto call = std::find_if(node->toolCalls.begin(), node->toolCalls.end(),
                             [&](const SubagentToolCall& c) { return c.callId == callId; });
    if (call == node->toolCalls.end())
        return;
    const auto preview =
        MessageNormalizer::resultPreviewText(MessageNormalizer::decodeToolResult(result, false));
    call->status = isError ? ToolCallStatus::error : ToolCallStatus::completed;
    call->resultPreview = preview;
    call->isError = isError;
    if (isError && preview)
        node->failure = preview;
    node->seq = std::max(node->seq, seq);
    node->observedAt = std::max(node->observedAt, observedAt);
}

void SubagentTreeBuilder::appendText(std::string_view nativeChildId, std::string_view added, std::int64_t seq,
                                     std::int64_t observedAt) {
    SubagentNode* node = find(nativeChildId);
    if (!node || added.empty())
        return;
    const std::size_t limit = SubagentNode::maxOutputCharacters;
    const std::size_t separate = text::characterCount(node->outputText) + text::characterCount(added);
    node->outputText += added;
    if (separate > limit) {
        // Joining can merge two characters into one, so the joined text is counted again.
        const std::size_t joined = text::characterCount(node->outputText);
        if (joined > limit)
            node->outputText.erase(0, text::prefixCharacters(node->outputText, joined - limit).size());
    }
    node->seq = std::max(node->seq, seq);
    node->observedAt = std::max(node->observedAt, observedAt);
}

void SubagentTreeBuilder::addApproval(std::string_view nativeChildId, std::string_view requestId,
                                      std::string_view tool, std::string_view argsSummary,
                                      ApprovalState state, const std::optional<std::string>& parentSessionId,
                                      const std::optional<std::string>& runId,
                                      const std::optional<std::string>& attemptId, std::int64_t observedAt) {
    SubagentNode* node = find(nativeChildId);
    if (!node)
        return;
    SubagentApproval approval = SubagentApproval::make(
        std::string(requestId), std::string(tool), std::string(argsSummary), state,
        parentSessionId ? parentSessionId : node->parentSessionId, runId ? *runId : node->runId,
        attemptId ? *attemptId : node->attemptId, std::string(nativeChildId));
    auto existing = std::find_if(node->approvals.begin(), node->approvals.end(),
                                 [&](const SubagentApproval& a) { return a.requestId == requestId; });
    if (existing == node->approvals.end())
        node->approvals.push_back(std::move(approval));
    else
        *existing = std::move(approval);
    node->observedAt = std::max(node->observedAt, observedAt);
}

void SubagentTreeBuilder::markRunningFailed(const std::string& reason, std::int64_t seq,
                                            std::int64_t observedAt) {
    for (const auto& id : nodeOrder_) {
        auto it = nodes_.find(id);
        if (it == nodes_.end() || it->second.status != SubagentStatus::running)
            continue;
        SubagentNode& node = it->second;
        node.status = SubagentStatus::failed;
        node.failure = reason;
        node.seq = std::max(node.seq, seq);
        node.observedAt = std::max(node.observedAt, observedAt);
    }
}

SubagentTree SubagentTreeBuilder::snapshot() const {
    SubagentTree tree;
    tree.parentSessionId = parentSessionId_;
    tree.nodes.reserve(nodeOrder_.size());
    for (const auto& id : nodeOrder_)
        if (auto it = nodes_.find(id); it != nodes_.end())
            tree.nodes.push_back(it->second);
    return tree;
}

} // namespace zentrova::kit
