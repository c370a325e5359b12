#pragma once
// Shows a layer tree on the desktop: a widget that paints the tree at the media time, repaints on a
// timer only while the tree has running animations and the widget can be seen, and tells its owner
// when it cannot be seen (hidden, in a window that is minimised, hidden or not exposed), so the
// owner can pause the tree. Main thread only.

#include "platform/ui/Layer.hpp"

#include <functional>
#include <memory>

namespace zentrova::ui::qt {

class LayerHostView {
public:
    struct Source {
        /// The tree to paint; its root spans the view.
        std::function<const Layer&()> root;
        /// The media time, seconds.
        std::function<double()> mediaTime;
        /// Whether anything in the tree still moves.
        std::function<bool()> isAnimating;
        /// Told whenever the view turns unseen (true) or seen again (false).
        std::function<void(bool frozen)> onFrozen;
    };

    LayerHostView(Source source, Size size);
    LayerHostView(const LayerHostView&) = delete;
    LayerHostView& operator=(const LayerHostView&) = delete;
    ~LayerHostView();

    /// Call after the tree changed: repaints and starts or stops the timer.
    void refresh();
    bool isTimerRunning() const;
    /// The QWidget, for embedding in a host window.
    void* nativeWidget() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zentrova::ui::qt
