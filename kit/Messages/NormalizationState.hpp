#pragma once
// What one normalisation pass builds up message by message: the timeline entries, the indexes by which a
// later message finds an earlier entry again, tool results that came before their call, send receipts,
// usage, per-call summaries, the sub-agent builder and the calls settled as unfinished. Entries are only
// appended or replaced in place, so an entry's index stays valid for the life of the state. A plain value
// owned by one pass (or by one incremental normaliser) at a time.

#include "kit/Messages/ApprovalOutcome.hpp"
#include "kit/Messages/ChatItem.hpp"
#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/MessageNormalizationOptions.hpp"
#include "kit/Messages/ParsedSlashCommandText.hpp"
#include "kit/Messages/SessionUsageSummary.hpp"
#include "kit/Messages/SubagentTreeBuilder.hpp"
#include "kit/Messages/ToolCallSummaryProjection.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zentrova::kit {

struct RawChatMessage;

class NormalizationState {
public:
    using Object = MessageJSONValue::Object;

    /// One timeline entry. `id` is the item's id when it was first appended; `localId` is set only for a
    /// user message.
    struct WorkItem {
        std::string id;
        std::optional<std::string> localId;
        MessageSendState sendState = MessageSendState::delivered;
        ChatItem chatItem;
    };
    /// A tool result whose call has not been seen yet.
    struct HeldResult {
        std::optional<MessageJSONValue> result;
        bool isError = false;
        std::optional<ToolCallSummaryProjection> summary;
    };
    /// Whether the relay accepted a user message.
    struct SendReceipt {
        MessageSendState state = MessageSendState::delivered;
        std::optional<std::string> reason;
        friend bool operator==(const SendReceipt&, const SendReceipt&) = default;
    };

    explicit NormalizationState(MessageNormalizationOptions options);

    MessageNormalizationOptions options;
    std::vector<WorkItem> items;
    /// Item id to the id of the message that produced it.
    std::map<std::string, std::string> sourceMessageIDs;
    std::unordered_map<std::string, std::size_t> toolsByCallId;
    std::unordered_map<std::string, HeldResult> resultsByCallId;
    /// By the relay id of the user message a receipt names.
    std::unordered_map<std::string, SendReceipt> receipts;
    SessionUsageSummary usage;
    SubagentTreeBuilder subagentBuilder;
    /// By tool item id.
    std::map<std::string, ToolCallSummaryProjection> toolProjections;
    /// Call ids (or item ids) of every call ever settled as unfinished.
    std::set<std::string> unfinishedSettledIds;
    std::optional<std::string> lastAssistantMessageID;

    /// Joins an agent text onto the last entry when it continues the same assistant message with the same
    /// thinking flag; otherwise appends.
    void append(ChatItem item, const std::optional<std::string>& assistantMessageID);
    /// A user message sent again under a local id already shown replaces that entry in place.
    void appendUser(ChatItem item, const std::optional<std::string>& localId);
    void attachSlashOutput(const std::string& messageID, const ParsedLocalCommandOutput& output);
    void setSendState(std::string_view ref, MessageSendState state, const std::optional<std::string>& reason);
    /// An empty list leaves the earlier plan; otherwise the plan entry shows the latest list.
    void upsertPlan(const std::string& id, std::vector<PlanEntry> entries,
                    std::optional<std::string> explanation);
    void upsertTool(const std::string& id, const std::optional<std::string>& callId, const std::string& name,
                    const Object& args, const std::optional<std::string>& description,
                    const std::optional<std::string>& humanTitle,
                    const std::optional<ToolCallSummaryProjection>& summary);
    /// The answer known for the request id, else for the tool-use id.
    std::optional<ApprovalOutcome> approvalState(std::string_view requestID,
                                                 const std::optional<std::string>& toolUseID) const;
    void completeApproval(const std::optional<std::string>& callId, const ApprovalOutcome& outcome);
    /// The first result for a call wins; a result for a call not seen yet is held for it.
    void completeTool(std::string_view messageId, const std::optional<std::string>& callId,
                      const platform::JsonValue* result, bool isError,
                      const std::optional<ApprovalOutcome>& approval,
                      const std::optional<ToolCallSummaryProjection>& summary);
    /// Every running call becomes unfinished and is counted as settled.
    void settleRunningTools();
    /// A sub-agent's envelope feeds only the sub-agent tree.
    void recordSubagentEnvelope(const RawChatMessage& message, const Object& envelope, const Object& event,
                                const std::string& subagentId);

    /// The chat items of the entries, in order.
    std::vector<ChatItem> chatItems() const;

private:
    void appendEntry(WorkItem entry);
    /// The first entry whose id is `id`, from the start.
    std::optional<std::size_t> firstWithId(std::string_view id) const;

    // Indexes over `items`; each gives the entry that a scan in the stated order would give.
    std::unordered_map<std::string, std::size_t> firstById_;
    std::unordered_map<std::string, std::size_t> lastByLocalId_;
    /// The first entry appended as an approval request with that id; checked before use.
    std::unordered_map<std::string, std::size_t> firstApproval_;
    /// Entries appended as running tool calls; checked before use.
    std::vector<std::size_t> runningTools_;
};

} // namespace zentrova::kit
