#pragma once
// One row of a normalised transcript: fourteen kinds, each carrying its own id, by which the session
// window and the phone lay the rows out. Normalising the same messages again gives the same ids.

#include "kit/Files/IncomingFile.hpp"
#include "kit/Messages/ApprovalState.hpp"
#include "kit/Messages/ChatEventKind.hpp"
#include "kit/Messages/FileEdit.hpp"
#include "kit/Messages/HarnessRow.hpp"
#include "kit/Messages/MessageSendState.hpp"
#include "kit/Messages/PlanEntry.hpp"
#include "kit/Messages/PreviewProposal.hpp"
#include "kit/Messages/ToolCallStatus.hpp"
#include "kit/TerminalScreen/TerminalScreenSnapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zentrova::kit {

class ChatItem {
public:
    struct UserText {
        std::string id;
        std::string text;
        std::optional<std::string> localId;
        MessageSendState sendState = MessageSendState::delivered;
        /// Why a send was rejected.
        std::optional<std::string> failureReason;
        friend bool operator==(const UserText&, const UserText&) = default;
    };
    struct AgentText {
        std::string id;
        std::string text;
        bool isThinking = false;
        friend bool operator==(const AgentText&, const AgentText&) = default;
    };
    struct Plan {
        std::string id;
        std::vector<PlanEntry> entries;
        std::optional<std::string> explanation;
        friend bool operator==(const Plan&, const Plan&) = default;
    };
    struct ToolCall {
        std::string id;
        /// The agent's id of the call, which links it to its result.
        std::optional<std::string> callId;
        std::string name;
        std::string title;
        /// A one-line hint of the arguments.
        std::string argsSummary;
        ToolCallStatus status = ToolCallStatus::running;
        std::optional<std::string> resultPreview;
        std::vector<FileEdit> fileEdits;
        /// The structured result as JSON text, where the call keeps it.
        std::optional<std::string> resultRaw;
        friend bool operator==(const ToolCall&, const ToolCall&) = default;
    };
    struct Attachment {
        std::string id;
        std::string name;
        std::int64_t size = 0;
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
        /// The attachment's reference on the relay.
        std::string ref;
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };
    struct IncomingFileItem {
        std::string id;
        IncomingFile file;
        friend bool operator==(const IncomingFileItem&, const IncomingFileItem&) = default;
    };
    struct PreviewProposalItem {
        std::string id;
        PreviewProposal proposal;
        friend bool operator==(const PreviewProposalItem&, const PreviewProposalItem&) = default;
    };
    struct ApprovalRequest {
        std::string id;
        std::string tool;
        std::string argsSummary;
        ApprovalState state = ApprovalState::pending;
        friend bool operator==(const ApprovalRequest&, const ApprovalRequest&) = default;
    };
    struct Event {
        std::string id;
        ChatEventKind kind = ChatEventKind::service;
        std::string text;
        friend bool operator==(const Event&, const Event&) = default;
    };
    struct Harness {
        std::string id;
        HarnessRow row;
        friend bool operator==(const Harness&, const Harness&) = default;
    };
    struct SlashCommand {
        std::string id;
        std::optional<std::string> command;
        std::optional<std::string> args;
        std::optional<std::string> output;
        bool isError = false;
        bool truncated = false;
        friend bool operator==(const SlashCommand&, const SlashCommand&) = default;
    };
    struct TerminalSnapshot {
        std::string id;
        TerminalScreenSnapshot snapshot;
        friend bool operator==(const TerminalSnapshot&, const TerminalSnapshot&) = default;
    };
    struct Undecryptable {
        std::string id;
        friend bool operator==(const Undecryptable&, const Undecryptable&) = default;
    };
    struct Unknown {
        std::string id;
        /// The role or type that no decoder recognised.
        std::string rawType;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };

    /// The fourteen kinds, in their fixed order.
    using Payload =
        std::variant<UserText, AgentText, Plan, ToolCall, Attachment, IncomingFileItem, PreviewProposalItem,
                     ApprovalRequest, Event, Harness, SlashCommand, TerminalSnapshot, Undecryptable, Unknown>;

    template <typename T>
    requires std::is_constructible_v<Payload, T&&> ChatItem(T&& payload)
        : payload_(std::forward<T>(payload)) {}

    /// The id of whichever kind the item holds.
    const std::string& id() const;
    const Payload& payload() const { return payload_; }
    Payload& payload() { return payload_; }
    /// The payload when the item is of that kind, else nullptr.
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&payload_);
    }

    friend bool operator==(const ChatItem&, const ChatItem&) = default;

private:
    Payload payload_;
};

} // namespace zentrova::kit
