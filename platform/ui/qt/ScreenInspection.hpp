#pragma once
// What the application shows on the desktop now, read from the host's own windows for checks of
// whole screens: each visible window with its frame, what shows cramped in its views
// (`TreeView::crampedContent`) and its picture; and a click on a control in any of them by its
// accessibility identifier. Main thread only, while the desktop application exists.

#include "platform/ui/Geometry.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::ui::qt {

struct ScreenInspection {
    struct Window {
        std::string title;
        /// The outer frame, decoration included, in desktop coordinates.
        Rect frame;
        /// The tray's popup panel.
        bool popup = false;
        /// An alert or sheet over another window, whose title `owner` is.
        bool dialog = false;
        std::string owner;
        /// For a sheet: the frame, in desktop coordinates, of the box it is presented from (a card).
        std::optional<Rect> presenter;
        /// What shows cramped or broken in the window's views, one line each.
        std::vector<std::string> cramped;
        /// The accessibility identifiers in the window's views.
        std::vector<std::string> identifiers;
        /// Whether a focus ring shows in the window.
        bool focusRing = false;
        /// An alert's buttons: title, whether Return presses it, whether it destroys something.
        struct Button {
            std::string title;
            bool isDefault = false;
            bool destructive = false;
        };
        std::vector<Button> buttons;
        /// The window's native widget, for `savePicture`.
        void* widget = nullptr;
    };

    /// The visible windows of the application, ordered by title.
    static std::vector<Window> windows();

    struct Picture {
        bool saved = false;
        /// Whether the picture holds more than one colour.
        bool varied = false;
    };
    /// Renders the window's content into a PNG file.
    static Picture savePicture(const Window& window, const std::filesystem::path& file);

    /// Clicks the visible control with `identifier` in whichever window shows it, as
    /// `HostedView::click` does; false when none shows it.
    static bool click(std::string_view identifier);
    /// The same, only in `window` (one of `windows()`).
    static bool click(std::string_view identifier, const Window& window);
    /// Presses the alert's button titled `title` as a click does; false when it has none.
    static bool press(const Window& alert, std::string_view title);
    /// Presses Tab in the window as the keyboard does.
    static void tab(const Window& window);
    /// Whether the visible control with `identifier` shows whole: nothing of it cut by a scroll
    /// view, its window's edge or the screen's.
    static bool shownWhole(std::string_view identifier);
};

} // namespace zentrova::ui::qt
