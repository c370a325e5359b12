/*
 * Turns a draft and the caller's view of the session into one decision. SlashIntent first splits
 * messages from commands; a command then passes a chain of checks that stops at the first refusal,
 * so the order of the checks decides which reason the user gets. What survives them is run only in
 * an idle session.
 */
#include "kit/Commands/CommandDispatchPolicy.hpp"

#include "kit/Commands/SlashIntent.hpp"

#include <algorithm>

namespace zentrova::kit {

CommandDispatchDecision CommandDispatchPolicy::decide(std::string_view draft, CommandPath path,
                                                      const CommandCatalog& catalog, bool commandsSupported,
                                                      CommandSessionState sessionState, bool hasAttachments) {
    using Kind = CommandRejectReason::Kind;
    SlashIntent intent = SlashIntent::classify(draft);
    if (!intent.command)
        return CommandDispatchDecision::sendAsMessage();
    SlashCommand command = std::move(*intent.command);
    // Tested before the session's state: a command with an attachment in a busy session is refused
    // for the attachment, not as busy.
    if (hasAttachments)
        return CommandDispatchDecision::refuse(CommandRejectReason::of(Kind::attachments));
    if (!commandsSupported)
        return CommandDispatchDecision::refuse(CommandRejectReason::of(Kind::notSupported));
    // Without verified items the name goes unchecked, but a list that is present and empty refuses
    // any name on the relay path.
    if (path == CommandPath::relay && catalog.verifiedItems) {
        const auto& items = *catalog.verifiedItems;
        auto found = std::find_if(items.begin(), items.end(),
                                  [&](const CommandCatalogItem& item) { return item.name == command.name; });
        if (found == items.end())
            return CommandDispatchDecision::refuse(CommandRejectReason::unknownCommand(command.name));
        if (command.args && found->acceptsArgs == false)
            return CommandDispatchDecision::refuse(CommandRejectReason::of(Kind::badArgs));
    }
    switch (sessionState) {
    case CommandSessionState::idle:
        return CommandDispatchDecision::run(std::move(command));
    case CommandSessionState::busy:
        return CommandDispatchDecision::refuse(CommandRejectReason::of(Kind::busy));
    case CommandSessionState::offline:
        return CommandDispatchDecision::refuse(CommandRejectReason::of(Kind::offline));
    case CommandSessionState::readOnly:
        return CommandDispatchDecision::refuse(CommandRejectReason::of(Kind::readOnly));
    case CommandSessionState::unavailable:
        // Leaves the switch so that a value outside the enum is refused as unavailable too.
        break;
    }
    return CommandDispatchDecision::refuse(CommandRejectReason::of(Kind::unavailable));
}

} // namespace zentrova::kit
