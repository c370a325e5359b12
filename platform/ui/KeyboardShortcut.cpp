/*
 * Writes a shortcut as text in Qt's portable form: modifiers in a fixed order, then the key.
 */
#include "platform/ui/KeyboardShortcut.hpp"

#include <cctype>

namespace zentrova::ui {

std::string KeyboardShortcut::portableText() const {
    std::string out;
    // `command` maps to Ctrl and `control` to Meta, matching Qt's naming on macOS.
    if (modifiers & command)
        out += "Ctrl+";
    if (modifiers & control)
        out += "Meta+";
    if (modifiers & option)
        out += "Alt+";
    if (modifiers & shift)
        out += "Shift+";
    // Named keys are matched first; other single characters are upper-cased, so `command` with "s"
    // gives "Ctrl+S".
    if (key == "escape")
        out += "Esc";
    else if (key == "return")
        out += "Return";
    else if (key == "tab")
        out += "Tab";
    else if (key == "delete")
        out += "Backspace";
    else if (key.size() == 1)
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    else
        out += key;
    return out;
}

} // namespace zentrova::ui
