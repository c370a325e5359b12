#pragma once
// The account's notification rules as the relay keeps them: per computer, per agent on a computer
// and per session, a mode and an optional deadline after which the override no longer applies (a
// temporary mute). Decoding is tolerant member by member; only a value that is not an object fails.

#include "kit/Notify/NotifyMode.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::kit {

template <typename T>
using NotifyMap = std::map<std::string, T, std::less<>>;

struct NotifyIndexEntry {
    /// The computer the session runs on.
    std::optional<std::string> m{};
    /// The agent that runs it.
    std::optional<std::string> a{};

    NotifyIndexEntry() = default;
    NotifyIndexEntry(std::optional<std::string> machineID, std::optional<std::string> agent)
        : m(std::move(machineID))
        , a(std::move(agent)) {}
    friend bool operator==(const NotifyIndexEntry&, const NotifyIndexEntry&) = default;
};

/// Deadlines of overrides, epoch milliseconds.
struct NotifyMutedUntil {
    NotifyMap<std::int64_t> machines{};
    NotifyMap<NotifyMap<std::int64_t>> agents{};
    NotifyMap<std::int64_t> sessions{};

    bool isEmpty() const;
    std::optional<std::int64_t> machine(std::string_view machineID) const;
    std::optional<std::int64_t> agent(std::string_view machineID, std::string_view agent) const;
    std::optional<std::int64_t> session(std::string_view sessionID) const;
    /// Sets or, with no deadline, clears one deadline.
    void setMachine(std::optional<std::int64_t> deadline, const std::string& machineID);
    void setAgent(std::optional<std::int64_t> deadline, const std::string& machineID,
                  const std::string& agent);
    void setSession(std::optional<std::int64_t> deadline, const std::string& sessionID);

    friend bool operator==(const NotifyMutedUntil&, const NotifyMutedUntil&) = default;
};

struct NotifyRules {
    struct Override {
        struct Computer {
            std::string machineID;
            friend bool operator==(const Computer&, const Computer&) = default;
        };
        struct Agent {
            std::string machineID;
            std::string agent;
            friend bool operator==(const Agent&, const Agent&) = default;
        };
        struct Session {
            std::string sessionID;
            friend bool operator==(const Session&, const Session&) = default;
        };
        using Target = std::variant<Computer, Agent, Session>;

        Target target;
        NotifyMode mode = NotifyMode::all;
        std::optional<std::int64_t> mutedUntilMs{};

        /// "c:" + computer, "a:" + computer + ":" + agent, or "s:" + session.
        std::string id() const;
        friend bool operator==(const Override&, const Override&) = default;
    };

    int v = 1;
    NotifyMap<NotifyMode> machines{};
    /// A computer has an entry only while its inner map is not empty.
    NotifyMap<NotifyMap<NotifyMode>> agents{};
    NotifyMap<NotifyMode> sessions{};
    NotifyMap<NotifyIndexEntry> index{};
    std::optional<NotifyMutedUntil> mutedUntil{};

    /// Trimmed of spaces and tabs and lower-cased; nothing for absent, empty or "unknown".
    static std::optional<std::string> normalizedAgent(const std::optional<std::string>& agent);

    // Stored modes, without time or normalisation.
    std::optional<NotifyMode> computerMode(std::string_view machineID) const;
    std::optional<NotifyMode> agentMode(std::string_view machineID, std::string_view agent) const;
    std::optional<NotifyMode> sessionMode(std::string_view sessionID) const;

    // Modes in force at `now` (an override stops applying at its deadline).
    std::optional<NotifyMode> liveMachineMode(std::string_view machineID, std::int64_t now) const;
    std::optional<NotifyMode> liveAgentMode(std::string_view machineID, const std::string& agent,
                                            std::int64_t now) const;
    std::optional<NotifyMode> liveSessionMode(std::string_view sessionID, std::int64_t now) const;

    // Resolution without time: session, then agent, then computer.
    NotifyResolution resolveComputer(std::string_view machineID) const;
    NotifyResolution resolveAgent(std::string_view machineID, std::string_view agent) const;
    NotifyResolution resolveSession(std::string_view sessionID, const std::optional<std::string>& machineID,
                                    const std::optional<std::string>& agent) const;
    /// Muted unless the resolved mode (or `globalMode` when none matched) is `all`.
    bool isSessionMuted(std::string_view sessionID, const std::optional<std::string>& machineID,
                        const std::optional<std::string>& agent, NotifyMode globalMode) const;

    // Changes: no mode removes the override; a deadline is kept only beside a mode.
    void setComputer(std::optional<NotifyMode> mode, const std::string& machineID,
                     std::optional<std::int64_t> mutedUntilMs);
    void setAgent(std::optional<NotifyMode> mode, const std::string& machineID, const std::string& agent,
                  std::optional<std::int64_t> mutedUntilMs);
    void setSession(std::optional<NotifyMode> mode, const std::string& sessionID,
                    std::optional<std::int64_t> mutedUntilMs);
    void remove(const Override& override);
    /// Every override and deadline; the index and `v` stay.
    void removeAll();

    bool hasRules() const;
    /// Every override with its deadline, by id ("a:" before "c:" before "s:").
    std::vector<Override> overrides() const;

    /// Throws JsonError only when `json` is not an object. `v` always reads as 1.
    static NotifyRules decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const NotifyRules&, const NotifyRules&) = default;
};

/// The relay's answer: a version it keeps and the rules.
struct NotifyRulesEnvelope {
    std::int64_t version = 0;
    NotifyRules rules{};

    /// Throws JsonError when "version" or "rules" is missing.
    static NotifyRulesEnvelope decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const NotifyRulesEnvelope&, const NotifyRulesEnvelope&) = default;
};

void to_json(platform::Json& j, const NotifyRules& v);
void from_json(const platform::Json& j, NotifyRules& v);
void to_json(platform::Json& j, const NotifyRulesEnvelope& v);
void from_json(const platform::Json& j, NotifyRulesEnvelope& v);

} // namespace zentrova::kit
