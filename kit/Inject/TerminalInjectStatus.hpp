#pragma once
// What the computer publishes for a session the phone may type into, under "terminal.st." + session
// id: the agent's state on screen, its prompts and menus, the input box's text, handoff progress,
// watched file stamps, a screen snapshot and the acks of the phone's recent requests. Rewritten whole
// on every publish; the phone judges from `updatedAt` whether it is still current.

#include "kit/Inject/TerminalHandoffProgress.hpp"
#include "kit/Inject/TerminalInjectAck.hpp"
#include "kit/Inject/TerminalInjectChoice.hpp"
#include "kit/Inject/TerminalInjectFileRecord.hpp"
#include "kit/Inject/TerminalInjectOption.hpp"
#include "kit/Inject/TerminalSelectionMenu.hpp"
#include "kit/Inject/TerminalSlashCommand.hpp"
#include "kit/TerminalScreen/TerminalInjectState.hpp"
#include "kit/TerminalScreen/TerminalScreenSnapshot.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/runtime/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct TerminalInjectStatus {
    /// The character limit of a draft or suggestion preview before its ellipsis.
    static constexpr std::size_t maxDraftPreview = 240;

    int v = 1;
    TerminalInjectState state = TerminalInjectState::unknown;
    std::vector<TerminalInjectOption> options;
    /// Milliseconds since 1970 when the document was made.
    std::int64_t updatedAt = 0;
    /// One request id may have a held ack and, later, a final ack.
    std::vector<TerminalInjectAck> acks;
    std::optional<std::string> draft;
    std::optional<TerminalHandoffProgress> handoff;
    std::optional<std::vector<TerminalInjectFileRecord>> files;
    std::optional<TerminalInjectChoice> choice;
    std::optional<bool> reopening;
    std::optional<std::string> suggestion;
    std::optional<std::int64_t> backgroundTasks;
    std::optional<TerminalSelectionMenu> menu;
    std::optional<std::vector<TerminalSlashCommand>> slashCommands;
    std::optional<TerminalScreenSnapshot> snapshot;
    /// The terminal application holding the session, when `state` is unsupported.
    std::optional<std::string> terminalApp;

    /// The draft compacted like an ack's replaced draft, cut to 240 characters plus "…".
    static std::string preview(std::string_view draft);

    /// Age in seconds at `now`; negative for a document from the future, nothing when `updatedAt`
    /// is too far off to subtract.
    std::optional<double> ageSeconds(platform::Clock::WallTime now) const;
    /// Younger than 30 s (a document from the future included).
    bool isFresh(platform::Clock::WallTime now) const;
    /// At least 30 s and less than 300 s old.
    bool isRecentlyStale(platform::Clock::WallTime now) const;

    /// The first sent, refused or failed ack of the request.
    const TerminalInjectAck* ack(std::string_view requestId) const;
    /// The first held ack of a request that has no final ack yet.
    const TerminalInjectAck* heldAck(std::string_view requestId) const;

    friend bool operator==(const TerminalInjectStatus&, const TerminalInjectStatus&) = default;
};

void to_json(platform::Json& j, const TerminalInjectStatus& v);
/// Strict: "v", "state", "options", "updatedAt" and "acks" are required; a wrong kind or an unknown
/// enumeration value anywhere inside fails the whole document.
void from_json(const platform::Json& j, TerminalInjectStatus& v);

} // namespace zentrova::kit
