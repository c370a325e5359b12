#pragma once
// What a view-tree host needs of a live layer tree to show it (see LayerHostContent in Node.hpp):
// the tree, the media time it is painted at, whether it still moves (the host repaints on a timer
// only then) and where to report that it cannot be seen, so the owner can pause the tree. Main
// thread only.

#include "platform/ui/Layer.hpp"

#include <functional>
#include <utility>

namespace zentrova::ui {

class LayerSource {
public:
    virtual ~LayerSource() = default;
    /// The tree to paint; its root spans the node.
    virtual const Layer& rootLayer() const = 0;
    /// The media time, seconds.
    virtual double mediaTime() const = 0;
    virtual bool isAnimating() const = 0;
    /// The host turns unseen (true) or seen again (false).
    virtual void setFrozen(bool frozen) = 0;

    /// Set by the host: how the source asks to be painted again when it starts moving by itself
    /// (after a pause that did not come from the host, say).
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

protected:
    void changed() const {
        if (changed_)
            changed_();
    }

private:
    std::function<void()> changed_;
};

} // namespace zentrova::ui
