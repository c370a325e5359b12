#pragma once
// Which mirrored sessions of a computer are open in a terminal, which the phone can type into and
// what their agents are doing; sealed to the account's content key under "terminal.open." + machine
// id and replaced whole on each write.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct TerminalOpen {
    static constexpr std::string_view prefix = "terminal.open.";
    static std::string key(std::string_view machineId) {
        return std::string(prefix) + std::string(machineId);
    }
};

enum class TerminalOpenState { idle, busy, approval, unknown };

inline constexpr auto terminalOpenStateNames = platform::makeWireTable<TerminalOpenState>(
    std::pair{TerminalOpenState::idle, "idle"}, std::pair{TerminalOpenState::busy, "busy"},
    std::pair{TerminalOpenState::approval, "approval"}, std::pair{TerminalOpenState::unknown, "unknown"});

struct TerminalOpenSession {
    std::string sessionId;
    bool open = false;
    bool injectable = false;
    TerminalOpenState state = TerminalOpenState::unknown;
    /// When `open`, `injectable` or `state` last changed, milliseconds since 1970.
    std::int64_t updatedAt = 0;

    friend bool operator==(const TerminalOpenSession&, const TerminalOpenSession&) = default;
};

struct TerminalOpenSessions {
    /// Carried, not checked.
    int v = 1;
    std::vector<TerminalOpenSession> sessions;
    std::int64_t updatedAt = 0;

    TerminalOpenSessions() = default;
    TerminalOpenSessions(std::vector<TerminalOpenSession> entries, std::int64_t writtenAt)
        : sessions(std::move(entries))
        , updatedAt(writtenAt) {}

    /// The first entry with exactly this id.
    const TerminalOpenSession* session(std::string_view id) const;

    friend bool operator==(const TerminalOpenSessions&, const TerminalOpenSessions&) = default;
};

void to_json(platform::Json& j, const TerminalOpenSession& v);
/// Strict: all five keys are required and the state must be known.
void from_json(const platform::Json& j, TerminalOpenSession& v);
void to_json(platform::Json& j, const TerminalOpenSessions& v);
/// Strict: all three keys are required; one bad entry fails the document.
void from_json(const platform::Json& j, TerminalOpenSessions& v);

} // namespace zentrova::kit
