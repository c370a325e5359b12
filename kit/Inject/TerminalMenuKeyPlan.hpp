#pragma once
// The keys that choose one row of a menu: its digit shortcut where the menu takes digits, else the
// arrows from the cursor row and Enter (Space for a toggle row).

#include "kit/Inject/TerminalMenuKey.hpp"
#include "kit/Inject/TerminalSelectionMenu.hpp"

#include <optional>
#include <vector>

namespace zentrova::kit {

struct TerminalMenuKeyPlan {
    /// Nothing for a text prompt, a row outside the menu or a menu without one cursor row.
    static std::optional<std::vector<TerminalMenuKey>> optionKeys(const TerminalSelectionMenu& menu,
                                                                  int optionIndex);
};

} // namespace zentrova::kit
