#pragma once
// Where a reply spoken on the watch goes: a session or a new task, with the user's stored choice
// and the one-line hints the voice screen shows.

#include "platform/JsonFwd.hpp"
#include "watchkit/WatchSessionItem.hpp"

#include <optional>
#include <string>
#include <utility>

namespace zentrova::watch {

struct WatchVoiceTarget {
    enum class Kind { session, newTask };
    Kind kind = Kind::newTask;
    std::optional<std::string> sessionId;
    std::optional<std::string> agentId;
    std::optional<std::string> agentName;
    std::optional<std::string> title;
    bool canSend = true;
    /// Why it cannot take a reply; may be a wire text.
    std::optional<std::string> unavailableNote;
    /// False: sending continues an ended session.
    bool isLive = true;
    std::optional<std::string> computerName;
    std::optional<bool> computerOnline;
    /// New tasks: the project the task is created in.
    std::optional<std::string> projectName;

    static WatchVoiceTarget newTask(std::optional<std::string> project = std::nullopt);
    static WatchVoiceTarget session(const WatchSessionItem& row);

    /// Where speech will go ("对 %@ 说话", "说话将新建任务", ...).
    std::string idleLine(const std::optional<std::string>& computer = std::nullopt) const;
    /// Why speaking to this target will not work; nothing for new tasks and sendable targets.
    std::optional<std::string> homeWarning() const;
    std::optional<std::string> offlineNote() const;
    std::optional<std::string> resumeHint() const;

    WatchVoiceTarget rendered() const;

    platform::Json encode() const;
    static WatchVoiceTarget decode(const platform::Json& json);
    friend bool operator==(const WatchVoiceTarget&, const WatchVoiceTarget&) = default;
};

struct WatchVoicePreference {
    enum class Kind { recent, pinned, newTask, project };
    Kind kind = Kind::recent;
    /// pinned: the session.
    std::string sessionID;
    /// project: the computer and the project.
    std::string machineID;
    std::string projectID;

    static WatchVoicePreference recent() { return {Kind::recent, {}, {}, {}}; }
    static WatchVoicePreference pinned(std::string session) {
        return {Kind::pinned, std::move(session), {}, {}};
    }
    static WatchVoicePreference newTask() { return {Kind::newTask, {}, {}, {}}; }
    static WatchVoicePreference project(std::string machine, std::string projectID) {
        return {Kind::project, {}, std::move(machine), std::move(projectID)};
    }

    std::optional<std::string> pinnedSessionID() const;
    std::optional<std::pair<std::string, std::string>> pinnedProject() const;

    /// {"pinned":{"sessionID":"s"}}, {"recent":{}}, ...
    platform::Json encode() const;
    /// Throws platform::JsonError unless exactly one of the four case keys is present.
    static WatchVoicePreference decode(const platform::Json& json);
    friend bool operator==(const WatchVoicePreference&, const WatchVoicePreference&) = default;
};

} // namespace zentrova::watch
