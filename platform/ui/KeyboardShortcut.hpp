#pragma once
// A key that triggers a button from anywhere in its window. Command means the desktop's primary
// modifier (Control here).

#include <string>

namespace zentrova::ui {

struct KeyboardShortcut {
    enum Modifier : unsigned { none = 0, command = 1, shift = 2, option = 4, control = 8 };

    std::string key; // a single character, or "escape", "return", "tab", "delete"
    unsigned modifiers = command;

    /// Escape: the platform's cancel shortcut.
    static KeyboardShortcut cancelAction() { return {"escape", none}; }
    /// Return: the platform's default-button shortcut.
    static KeyboardShortcut defaultAction() { return {"return", none}; }
    /// "Ctrl+Q", "Esc", the form the host hands the desktop's key-sequence parser.
    std::string portableText() const;

    bool operator==(const KeyboardShortcut&) const = default;
};

} // namespace zentrova::ui
