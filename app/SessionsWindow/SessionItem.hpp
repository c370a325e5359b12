#pragma once
// One row of the sessions list: a session the computer knows, from the daemon, an agent's transcript
// file or the account database, with the references the window uses to show its transcript, type
// into its terminal and send it a reply. Folding gives a conversation's primary row its chain.

#include "app/Sessions/AccountReplyTarget.hpp"
#include "app/Sessions/SessionStatus.hpp"
#include "app/Sessions/TerminalAgent.hpp"
#include "app/SessionsWindow/SessionSource.hpp"
#include "app/SessionsWindow/SessionTerminalRef.hpp"
#include "app/SessionsWindow/SessionTranscriptRef.hpp"
#include "domain/ConversationChain.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct SessionItem {
    using Date = std::chrono::system_clock::time_point;

    std::string id;
    /// A terminal agent id; empty means Claude Code.
    std::string agentId;
    std::string agentName;
    std::string title;
    /// The working directory; may be empty.
    std::string project;
    SessionStatus status;
    Date lastActivity{};
    SessionSource source = SessionSource::daemon;
    std::optional<std::string> backgroundReason;
    bool hasFollowUp = false;
    std::optional<SessionTranscriptRef> transcript;
    std::optional<SessionTerminalRef> terminal;
    std::optional<std::string> peltoSessionId;
    std::optional<std::string> continuesItemID;
    std::optional<Date> createdAt;
    std::optional<domain::ConversationChain> chain;
    std::vector<SessionItem> chainMembers;
    std::optional<AccountReplyTarget> replyTarget;
    bool daemonOwned = false;
    bool showingAnswer = false;

    friend bool operator==(const SessionItem&, const SessionItem&) = default;

    /// Whole milliseconds since 1970, truncated toward zero.
    static std::int64_t milliseconds(Date date);

    /// A running row quiet for 30 minutes or more shows as possibly stuck; every other status as read.
    SessionStatus displayStatus(Date now) const;
    /// The status word in the interface language; done and idle read "replied" while the row shows
    /// the agent's answer.
    std::string statusLabel(const SessionStatus& status) const;
    TerminalAgent agent() const;
    /// What deciding a row's folder reads from the process: its environment and the home folder. Read
    /// once for many rows.
    struct FolderRules {
        std::map<std::string, std::string> environment;
        std::string home;
        static FolderRules current();
    };

    /// The folder the row is grouped under: empty for agent homes, and for daemon rows in a folder
    /// named by a UUID.
    std::string folderPath() const;
    std::string folderPath(const FolderRules& rules) const;
    /// The folder's last component, or the catch-all group's name.
    std::string projectDisplayName() const;
    /// The display name of a row whose `folderPath` is `folder`.
    static std::string folderDisplayName(const std::string& folder);
    /// The path, or empty when its last component is a UUID.
    static std::string displayFolder(const std::string& path);
};

} // namespace zentrova::app
