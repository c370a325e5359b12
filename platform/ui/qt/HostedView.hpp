#pragma once
// A view shown by the desktop host. It evaluates its body (a pure function from the environment,
// and whatever model the body reads, to a view tree), realises the tree as widgets and, after every
// change a control makes (a click, a switch, typing), evaluates the body again and updates the
// widgets in place. A model that changes by itself calls `setNeedsUpdate`. Main thread only.
//
// The inspection calls read and drive the real widgets, as the desktop and its accessibility tools
// see them; tests use them instead of reaching into Qt.

#include "platform/ui/Node.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform {
class Clock;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::ui::qt {

class HostedView {
public:
    using Body = std::function<Node(const Environment&)>;

    /// A view in the desktop's environment; the desktop application must exist.
    explicit HostedView(Body body);
    HostedView(Body body, Environment environment);
    HostedView(const HostedView&) = delete;
    HostedView& operator=(const HostedView&) = delete;
    ~HostedView();

    void setEnvironment(Environment environment);
    const Environment& environment() const;

    /// Evaluates the body now and updates the widgets.
    void update();
    /// Evaluates the body once on the next turn of the event loop, however often it is called before.
    void setNeedsUpdate();
    /// Called after every update, for a window that follows the view's size.
    void setOnUpdate(std::function<void()> onUpdate);
    /// The clock the environment's `now` is read from at every update, and the sleeper the timeline
    /// tick waits on (on the main queue); the system's unless set. Both must outlive the view.
    void setTimeSource(const platform::Clock& clock, platform::Sleeper& sleeper);

    /// The size the view asks for when nothing bounds it.
    Size idealSize() const;
    Size size() const;
    void resize(Size size);
    /// Fills the view's background with the window colour of its appearance.
    void setPaintsBackground(bool paints);

    /// The frame of the widget of the node with `identifier`, relative to the view's top left.
    std::optional<Rect> frameOf(std::string_view identifier) const;
    /// Presses and releases the mouse at the centre of that widget as the desktop would deliver it,
    /// then lets the view update. False when no visible widget carries the identifier.
    bool click(std::string_view identifier);
    /// Presses and releases the mouse at `point` (relative to the view's top left), as `click` does.
    bool clickAt(Point point);
    /// What assistive technology reads of that widget.
    std::optional<std::string> accessibleName(std::string_view identifier) const;
    std::optional<std::string> accessibleDescription(std::string_view identifier) const;
    std::optional<std::string> accessibleValue(std::string_view identifier) const;
    bool isEnabled(std::string_view identifier) const;
    /// How far the scrolling area of that widget (itself, else the first one inside it) is scrolled
    /// down, and how far it can be.
    struct ScrollPosition {
        double offset = 0;
        double maximum = 0;
    };
    std::optional<ScrollPosition> scrollPosition(std::string_view identifier) const;
    /// Scrolls that area to `offset` (clamped) as the user's scroll bar would, and lets the view
    /// follow; false when there is none.
    bool scrollTo(std::string_view identifier, double offset);
    /// Replaces the text of the text input with that identifier as typing does (its binding is
    /// written and the view updates); false when there is none.
    bool typeText(std::string_view identifier, const std::string& text);
    /// The object names of the view's widgets, depth first.
    std::vector<std::string> objectNames() const;
    /// The titles of the alerts the view presents, and answering one by a button's title.
    std::vector<std::string> presentedAlertTitles() const;
    bool answerAlert(std::string_view buttonTitle);
    /// Drags `urls` (as a text/uri-list) onto the widget of the node with `identifier` and drops them
    /// there, as the desktop delivers a drop; true when the node took them.
    bool dropURLs(std::string_view identifier, const std::vector<std::string>& urls);

    /// What shows cramped or broken in the view as laid out now, one line each: texts shown narrower
    /// than their one line while their row leaves room for it, controls narrower than their titles,
    /// texts and controls past the view's edges, symbols without a picture (`TreeView::crampedContent`).
    std::vector<std::string> crampedContent() const;

    /// Renders the view (at its ideal size when it has none yet) into a PNG file.
    bool saveImage(const std::filesystem::path& file);

    /// The QWidget that shows the view, for the host's own windows and Qt-aware tests.
    void* nativeWidget() const;

private:
    void restartTick();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zentrova::ui::qt
