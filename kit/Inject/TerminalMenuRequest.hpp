#pragma once
// The phone's answer to one on-screen selection menu, carried in a choose request's "menu".

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct TerminalMenuRequest {
    enum class Action {
        /// Choose row `optionIndex`.
        option,
        /// Answer a text prompt with the request's text.
        text,
        /// Dismiss the menu.
        cancel,
    };

    /// The id of the menu being answered.
    std::string menuID;
    Action action = Action::option;
    /// Zero-based row for the option action.
    std::optional<int> optionIndex;

    friend bool operator==(const TerminalMenuRequest&, const TerminalMenuRequest&) = default;
};

inline constexpr auto terminalMenuRequestActionNames = platform::makeWireTable<TerminalMenuRequest::Action>(
    std::pair{TerminalMenuRequest::Action::option, "option"},
    std::pair{TerminalMenuRequest::Action::text, "text"},
    std::pair{TerminalMenuRequest::Action::cancel, "cancel"});

void to_json(platform::Json& j, const TerminalMenuRequest& v);
/// Strict: "menuID" and a known "action" are required.
void from_json(const platform::Json& j, TerminalMenuRequest& v);

} // namespace zentrova::kit
