#include "kit/Inject/TerminalMenuKeyPlan.hpp"

namespace zentrova::kit {

std::optional<std::vector<TerminalMenuKey>> TerminalMenuKeyPlan::optionKeys(const TerminalSelectionMenu& menu,
                                                                            int optionIndex) {
    if (menu.kind == TerminalSelectionMenu::Kind::textInput || optionIndex < 0 ||
        static_cast<std::size_t>(optionIndex) >= menu.options.size())
        return std::nullopt;
    auto cursor = menu.cursorIndex();
    if (!cursor)
        return std::nullopt;
    const auto& target = menu.options[static_cast<std::size_t>(optionIndex)];
    const bool toggle = target.role == TerminalMenuOption::Role::toggle;
    if (menu.numbersSelect && !toggle && target.shortcut && target.shortcut->size() == 1 &&
        (*target.shortcut)[0] >= '0' && (*target.shortcut)[0] <= '9')
        return std::vector<TerminalMenuKey>{TerminalMenuKey::digit(*target.shortcut)};
    std::vector<TerminalMenuKey> keys;
    for (int i = *cursor; i < optionIndex; ++i)
        keys.push_back(TerminalMenuKey::down());
    for (int i = optionIndex; i < *cursor; ++i)
        keys.push_back(TerminalMenuKey::up());
    keys.push_back(toggle ? TerminalMenuKey::space() : TerminalMenuKey::enter());
    return keys;
}

} // namespace zentrova::kit
