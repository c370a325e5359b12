#pragma once
// The windows of sheets, alerts and file dialogs: dialogs for the window manager (its dialog type,
// transient for the window they belong to, a title of their own), with a close button but neither a
// minimise nor a maximise button. A sheet or alert stays on the window it belongs to: it is placed on
// it, follows it when it moves, cannot be dragged away (Qt's file dialogs open on it, and may be), and
// while it is shown its window carries `presentingProperty`, so the tray's panel stays open under it
// instead of closing by itself. A window manager that minimises it anyway minimises its window with
// it, and both come back together. While it is shown, its window given the keyboard (a click on it
// around the dialog) hands the keyboard on to it, as the window can take no key then. When it closes,
// its window (or the dialog still shown over it) has the keyboard again.

#include <QString>

#include <functional>

class QDialog;
class QFileDialog;
class QWidget;

namespace zentrova::ui::qt::dialogs {

/// The property a window carries while sheets or alerts of it are shown: their number (an int).
inline constexpr const char* presentingProperty = "zvPresenting";

/// The title of a dialog with none of its own: the application's name.
QString defaultTitle();

/// Makes `dialog`, a top-level window whose parent is the window it belongs to (or none), a dialog
/// with only a close button, titled `title` (`defaultTitle()` when empty).
void makeDialog(QDialog& dialog, const QString& title);

/// Keeps `dialog` on the window it belongs to (its parent's window), from now on: that window
/// counts it in `presentingProperty` until the dialog is hidden or destroyed, the window manager is
/// told it cannot be moved, and whenever it is shown or resized or that window moves it is centred
/// on that window within the screen's free area (on `centreOn`, a widget of that window, while it
/// shows: the card a sheet comes from). Call before showing it. Does nothing to a dialog without a
/// parent.
void keepOnOwner(QDialog& dialog, QWidget* centreOn = nullptr);

/// Moves `dialog`, not yet shown, where it covers none of the application's visible windows (the
/// tray's panel among them) when the screen has room for that; else where it covers the least.
void placeClearOfWindows(QDialog& dialog);

/// Brings `window` back whole: no longer minimised, shown, raised and activated, and then every
/// sheet and alert held on it (and theirs over them) raised above it, the top one given the keyboard.
/// The application-modal dialogs shown over its other windows (Qt's file dialogs, the tray panel's
/// questions) are raised above it too; the current modal dialog, when there is one, has the keyboard.
/// An open menu is closed first.
void bringToFront(QWidget& window);

/// Shows `dialog`, made on the heap with the window it belongs to as its parent (or none),
/// application-modal without a loop of its own, centred on that window when it shows (one without a
/// parent where `placeClearOfWindows` puts it), and in front of every other application's windows.
/// Unlike a sheet it is the window manager's to move and resize once shown; its window counts it in
/// `presentingProperty`, closes it when it closes and minimises with it, as `keepOnOwner` does.
void showOverOwner(QDialog& dialog);

/// Shows Qt's file chooser or save dialog `dialog` as `showOverOwner` does, its detail columns (size,
/// type, date) at least as wide as their titles and the texts of the folder shown, as each folder loads.
void showFileDialog(QFileDialog& dialog);

/// Answers `dialog`, made on the heap and shown without a loop of its own, once: when it finishes,
/// `read` is called with it and its result, else when it is destroyed first (with the window it
/// belongs to) with nullptr and `QDialog::Rejected`; what `read` gives back runs from the main queue
/// once the event being delivered is over. A finished dialog is deleted once the loop is back.
void answerOnce(QDialog& dialog, std::function<std::function<void()>(QDialog* dialog, int result)> read);

/// The window the user works in now: the open popup, else the active window, else the visible
/// window under the pointer; nullptr when there is none.
QWidget* presentingWindow();

} // namespace zentrova::ui::qt::dialogs
