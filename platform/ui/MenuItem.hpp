/*
 * A menu is held as a tree of plain values, in which `kind` tells which fields count. The
 * factories begin with a default item and fill in what their kind needs, and the `with` setters
 * then adjust that item before it is stored in a menu or in a submenu's `children`.
 */
#pragma once
// One entry of a menu (a pull-down, a context menu or the tray's menu): a command, a divider or a
// submenu.

#include "platform/ui/Binding.hpp"
#include "platform/ui/KeyboardShortcut.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::ui {

enum class ButtonRole { none, cancel, destructive };

struct MenuItem {
    enum class Kind { command, divider, submenu };

    Kind kind = Kind::command;
    std::string title;
    std::optional<std::string> symbol;
    Action action;
    bool disabled = false;
    ButtonRole role = ButtonRole::none;
    std::optional<KeyboardShortcut> shortcut;
    std::optional<bool> checked;
    std::optional<std::string> accessibilityIdentifier;
    std::vector<MenuItem> children;

    static MenuItem command(std::string title, Action action) {
        MenuItem m;
        m.title = std::move(title);
        m.action = std::move(action);
        return m;
    }
    static MenuItem divider() {
        MenuItem m;
        m.kind = Kind::divider;
        return m;
    }
    static MenuItem submenu(std::string title, std::vector<MenuItem> children) {
        MenuItem m;
        m.kind = Kind::submenu;
        m.title = std::move(title);
        m.children = std::move(children);
        return m;
    }
    // Callable on a temporary, so it chains onto a factory: `MenuItem::command(title,
    // action).withShortcut(s)`. The result refers to that same temporary, so move it into a value
    // within the same expression.
    MenuItem&& withShortcut(KeyboardShortcut s) && {
        shortcut = std::move(s);
        return std::move(*this);
    }
    MenuItem&& withDisabled(bool value = true) && {
        disabled = value;
        return std::move(*this);
    }
    MenuItem&& withRole(ButtonRole value) && {
        role = value;
        return std::move(*this);
    }
};

} // namespace zentrova::ui
