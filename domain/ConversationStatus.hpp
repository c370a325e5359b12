#pragma once
// The status a conversation shows on every surface, and the facts about its computer, its last turn
// and its terminal screen from which that status is derived.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <string>
#include <utility>

namespace zentrova::domain {

enum class ConversationStatus { running, needsYou, done, idle, failed, offline, possiblyStuck };
enum class ConversationMachineState { reachable, reconnecting, offline, unknown };
enum class ConversationTurnOutcome { completed, failed, interrupted, none };
/// What the agent's terminal screen shows.
enum class ConversationTerminalScreen { busy, idle };

inline constexpr auto conversationStatusWire = platform::makeWireTable<ConversationStatus>(
    std::pair{ConversationStatus::running, "running"}, std::pair{ConversationStatus::needsYou, "needs_you"},
    std::pair{ConversationStatus::done, "done"}, std::pair{ConversationStatus::idle, "idle"},
    std::pair{ConversationStatus::failed, "failed"}, std::pair{ConversationStatus::offline, "offline"},
    std::pair{ConversationStatus::possiblyStuck, "possibly_stuck"});

inline constexpr auto conversationMachineStateWire = platform::makeWireTable<ConversationMachineState>(
    std::pair{ConversationMachineState::reachable, "reachable"},
    std::pair{ConversationMachineState::reconnecting, "reconnecting"},
    std::pair{ConversationMachineState::offline, "offline"},
    std::pair{ConversationMachineState::unknown, "unknown"});

inline constexpr auto conversationTurnOutcomeWire = platform::makeWireTable<ConversationTurnOutcome>(
    std::pair{ConversationTurnOutcome::completed, "completed"},
    std::pair{ConversationTurnOutcome::failed, "failed"},
    std::pair{ConversationTurnOutcome::interrupted, "interrupted"},
    std::pair{ConversationTurnOutcome::none, "none"});

inline constexpr auto conversationTerminalScreenWire = platform::makeWireTable<ConversationTerminalScreen>(
    std::pair{ConversationTerminalScreen::busy, "busy"}, std::pair{ConversationTerminalScreen::idle, "idle"});

/// The glossary word of the status.
std::string label(ConversationStatus status);

/// A status string that is none of the seven wire values reads as `running`; a non-string is an error.
void to_json(platform::Json& j, ConversationStatus v);
void from_json(const platform::Json& j, ConversationStatus& v);
void to_json(platform::Json& j, ConversationMachineState v);
void from_json(const platform::Json& j, ConversationMachineState& v);
void to_json(platform::Json& j, ConversationTurnOutcome v);
void from_json(const platform::Json& j, ConversationTurnOutcome& v);
void to_json(platform::Json& j, ConversationTerminalScreen v);
void from_json(const platform::Json& j, ConversationTerminalScreen& v);

} // namespace zentrova::domain
