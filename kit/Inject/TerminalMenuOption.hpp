#pragma once
// One row of an on-screen selection menu.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct TerminalMenuOption {
    enum class Role {
        /// Chooses the row.
        select,
        /// Flips a check box in a multi-select menu.
        toggle,
        /// Submits the menu's current choices.
        submit,
    };

    std::string label;
    std::optional<std::string> detail;
    /// The key shown beside the row (for example a digit).
    std::optional<std::string> shortcut;
    bool isCursor = false;
    /// Absent for rows without a check box.
    std::optional<bool> isChecked;
    Role role = Role::select;

    friend bool operator==(const TerminalMenuOption&, const TerminalMenuOption&) = default;
};

inline constexpr auto terminalMenuOptionRoleNames =
    platform::makeWireTable<TerminalMenuOption::Role>(std::pair{TerminalMenuOption::Role::select, "select"},
                                                      std::pair{TerminalMenuOption::Role::toggle, "toggle"},
                                                      std::pair{TerminalMenuOption::Role::submit, "submit"});

void to_json(platform::Json& j, const TerminalMenuOption& v);
/// Strict: "label", "isCursor" and a known "role" are required.
void from_json(const platform::Json& j, TerminalMenuOption& v);

} // namespace zentrova::kit
