#pragma once
// One card that asks for the user on the watch: an approval, a question, a phone-only card or a
// finished session.

#include "platform/JsonFwd.hpp"
#include "watchkit/WatchDate.hpp"
#include "watchkit/WatchItemEnums.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::watch {

struct WatchApprovalItem {
    static constexpr std::size_t maxReplyOptions = 2;

    std::string approvalId;
    std::string sessionId;
    std::string agentId;
    std::string agentName;
    /// May be a wire text.
    std::string title;
    std::string command;
    std::optional<std::string> project;
    std::optional<std::string> computerName;
    WatchRisk risk = WatchRisk::normal;
    std::optional<std::string> riskNote;
    WatchItemKind kind = WatchItemKind::approval;
    std::optional<std::string> phoneNote;
    WatchTime createdAt;
    std::optional<std::vector<std::string>> replyOptions;

    /// Builds a card, keeping the first two reply options that are not blank (untrimmed); none left
    /// leaves the field absent.
    static WatchApprovalItem make(std::string approvalId, std::string sessionId, std::string agentId,
                                  std::string agentName, std::string title, std::string command,
                                  std::optional<std::string> project, std::optional<std::string> computerName,
                                  WatchRisk risk, std::optional<std::string> riskNote, WatchItemKind kind,
                                  std::optional<std::string> phoneNote, WatchTime createdAt,
                                  std::optional<std::vector<std::string>> replyOptions);
    static std::optional<std::vector<std::string>>
    cleanedReplyOptions(const std::optional<std::vector<std::string>>& options);

    /// "session:approval".
    std::string id() const { return sessionId + ":" + approvalId; }
    bool canDecideOnWatch() const { return kind == WatchItemKind::approval; }
    bool requiresHoldToAllow() const { return kind == WatchItemKind::approval && risk == WatchRisk::danger; }
    std::vector<std::string> quickReplies() const {
        return replyOptions.value_or(std::vector<std::string>{});
    }
    /// The title with its first letter lowered, unless it starts an upper-case word like "API".
    std::string verbTitle() const;
    /// "%@ 想%@" with the agent's name and the verb title, localised.
    std::string headline() const;

    WatchApprovalItem rendered() const;

    platform::Json encode() const;
    static WatchApprovalItem decode(const platform::Json& json);
    friend bool operator==(const WatchApprovalItem&, const WatchApprovalItem&) = default;
};

} // namespace zentrova::watch
