#pragma once
// Records the sub-agent runs of one session while a normalisation pass walks its messages, and hands
// them out as a `SubagentTree`. Only `start` creates nodes; every other operation on a child that has
// not started does nothing. Nodes are found through a map; their order is that of first start.

#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/SubagentTree.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class SubagentTreeBuilder {
public:
    explicit SubagentTreeBuilder(const std::optional<std::string>& parentSessionId = std::nullopt);
    void reset(const std::optional<std::string>& parentSessionId);

    /// Trimmed of white space and line breaks; empty becomes nothing.
    static std::optional<std::string> normalizedParent(const std::optional<std::string>& parent);
    /// The attempt after `attemptId`: its last ":" segment as a 64-bit number plus one (2 when that segment
    /// is no number), or ":2" appended when there is no ":". An attempt numbered with the largest 64-bit
    /// number continues as the whole id followed by ":2", which no earlier attempt can have been.
    static std::string bumpAttempt(std::string_view attemptId);

    const std::optional<std::string>& parentSessionId() const { return parentSessionId_; }

    std::string nodeId(std::string_view nativeChildId) const;
    std::string runId(std::string_view nativeChildId) const;
    std::string attemptId(std::string_view nativeChildId, const std::optional<std::string>& runId) const;

    struct Start {
        std::string nativeChildId;
        std::string envelopeId;
        std::optional<std::string> title;
        std::optional<std::string> toolUseId;
        /// A node id.
        std::optional<std::string> parentChildId;
        std::optional<std::string> runId;
        std::optional<std::string> attemptId;
        std::int64_t seq = 0;
        std::int64_t observedAt = 0;
    };
    /// A first start creates the node; a repeated start of a running node fills in what it lacks; a
    /// start after the run ended begins the next attempt. Returns the node as stored.
    const SubagentNode& start(const Start& start);
    /// Ends a running run with `status`; an ended run is returned unchanged. Nothing for an unknown child.
    const SubagentNode* finish(std::string_view nativeChildId, SubagentStatus status,
                               const std::optional<std::string>& resultRef,
                               const std::optional<std::string>& failure, std::int64_t seq,
                               std::int64_t observedAt);
    void upsertToolCall(std::string_view nativeChildId, std::string_view callId, std::string_view name,
                        std::string_view title, std::string_view argsSummary, std::int64_t seq,
                        std::int64_t observedAt);
    /// A result for a call the node has not seen is dropped.
    void completeToolCall(std::string_view nativeChildId, std::string_view callId,
                          const platform::JsonValue* result, bool isError, std::int64_t seq,
                          std::int64_t observedAt);
    void appendText(std::string_view nativeChildId, std::string_view text, std::int64_t seq,
                    std::int64_t observedAt);
    void addApproval(std::string_view nativeChildId, std::string_view requestId, std::string_view tool,
                     std::string_view argsSummary, ApprovalState state,
                     const std::optional<std::string>& parentSessionId,
                     const std::optional<std::string>& runId, const std::optional<std::string>& attemptId,
                     std::int64_t observedAt);
    /// Fails every running child (not those of unknown status) with `reason`.
    void markRunningFailed(const std::string& reason, std::int64_t seq, std::int64_t observedAt);

    SubagentTree snapshot() const;

    friend bool operator==(const SubagentTreeBuilder&, const SubagentTreeBuilder&) = default;

private:
    SubagentNode* find(std::string_view nativeChildId);
    std::string_view parentText() const;

    std::optional<std::string> parentSessionId_;
    std::vector<std::string> nodeOrder_;
    std::map<std::string, SubagentNode, std::less<>> nodes_;
};

} // namespace zentrova::kit
