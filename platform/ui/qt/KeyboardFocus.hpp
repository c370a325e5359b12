#pragma once
// Whether the keyboard is what moves the focus in a window, and whether the user chose what has the
// focus. A window is in keyboard mode once the user moved its focus with a key (Tab, Shift+Tab) or a
// shortcut gave it, until the next mouse press in it; the host's focus ring shows only then. A window
// mirrors its mode in Qt::WA_KeyboardFocusChange, so that the desktop style's own focus frames agree.
// Focus the user gave by a click, a key, a shortcut or assistive technology is chosen, and a box
// answers Space and Return there; focus a window gave by itself (when it was activated or opened,
// when the focused box went, the host's own moves) is not.

class QWidget;

namespace zentrova::ui::qt {

struct KeyboardFocus {
    /// Starts following the application's input, once; the desktop application must exist.
    static void watch();
    /// Whether `widget`'s window is in keyboard mode.
    static bool shown(const QWidget* widget);
    /// Whether the focus `widget` holds now was the user's choice (a click, a key that moved it, a
    /// shortcut, assistive technology), not given by itself.
    static bool chosen(const QWidget* widget);
    /// Gives `widget` the focus as the host's own move, which the user did not choose.
    static void giveByItself(QWidget& widget);
};

} // namespace zentrova::ui::qt
