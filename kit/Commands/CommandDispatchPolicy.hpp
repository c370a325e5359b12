#pragma once
// What to do with a draft the user sends to a session: run it as a slash command, refuse it with a
// reason, or send it as an ordinary message. A pure rule over what the caller knows of the session.

#include "kit/Commands/CommandCatalog.hpp"
#include "kit/Commands/CommandRejectReason.hpp"
#include "kit/Commands/SlashCommand.hpp"

#include <string_view>
#include <variant>

namespace zentrova::kit {

/// How a command reaches the agent: typed into its terminal by the computer, or handed to the session
/// through the relay (where the session's catalog is authoritative).
enum class CommandPath { terminal, relay };

enum class CommandSessionState { idle, busy, offline, readOnly, unavailable };

struct CommandDispatchDecision {
    struct SendAsMessage {
        friend bool operator==(const SendAsMessage&, const SendAsMessage&) = default;
    };
    /// Run the command, refuse it, or send the draft as a message.
    std::variant<SlashCommand, CommandRejectReason, SendAsMessage> value;

    static CommandDispatchDecision run(SlashCommand command) { return {std::move(command)}; }
    static CommandDispatchDecision refuse(CommandRejectReason reason) { return {std::move(reason)}; }
    static CommandDispatchDecision sendAsMessage() { return {SendAsMessage{}}; }
    friend bool operator==(const CommandDispatchDecision&, const CommandDispatchDecision&) = default;
};

struct CommandDispatchPolicy {
    /// Checks in order: not a command, attachments, commands unsupported, the verified catalog (relay
    /// path only), the session's state.
    static CommandDispatchDecision decide(std::string_view draft, CommandPath path,
                                          const CommandCatalog& catalog, bool commandsSupported,
                                          CommandSessionState sessionState, bool hasAttachments);
};

} // namespace zentrova::kit
