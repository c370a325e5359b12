#pragma once
// The panel that opens from the tray icon: a borderless window holding a view at the view's own
// size, placed next to the icon. A transient panel closes when the user clicks elsewhere or presses
// Escape; an application-defined one stays until it is closed. While sheets or alerts of its view
// are shown, a transient panel is held as an application-defined one, so that they stay on it.

#include "platform/ui/qt/HostedView.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace zentrova::ui::qt {

class PopupPanel {
public:
    enum class Behavior { transient, applicationDefined };

    explicit PopupPanel(HostedView::Body body);
    PopupPanel(const PopupPanel&) = delete;
    PopupPanel& operator=(const PopupPanel&) = delete;
    ~PopupPanel();

    HostedView& view();
    /// Takes effect at once, also while the panel is shown.
    void setBehavior(Behavior behavior);
    Behavior behavior() const;
    /// Whether showing fades the panel in; off when the desktop asks for reduced motion.
    void setAnimates(bool animates);

    /// Shows the panel below (or, near the bottom of the screen, above) `anchor`, the tray icon's
    /// rectangle on screen; without one, in the top right corner of the screen under the pointer.
    void show(std::optional<Rect> anchor);
    void close();
    bool isShown() const;
    /// Called whenever the panel closes, by the user or by `close`.
    void setOnClose(std::function<void()> onClose);
    /// Called, once the event is over, with the place on the screen (a point) of a secondary press
    /// elsewhere that closed a transient panel: such a press reaches no other window.
    void setOnSecondaryPressOutside(std::function<void(Point)> onPress);

    /// Where a panel of `panel` size goes for `anchor` on a screen whose free area is `screen`.
    static Rect placement(Size panel, std::optional<Rect> anchor, Rect screen);

    void* nativeWidget() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zentrova::ui::qt
