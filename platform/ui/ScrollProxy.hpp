#pragma once
// Scrolls a scroll view or list to one of its rows from the view's code (a transcript keeping its
// newest message in view). The view keeps one proxy for as long as its window lives and gives it to
// the scroll view (`ScrollView::proxy`); a request names a row by its `id` and the edge of the
// viewport the row is brought to. The host carries requests out after its next layout, without
// animation; a request for a row the content does not hold is dropped. Main thread only.

#include "platform/ui/Geometry.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::ui {

class ScrollProxy {
public:
    struct Request {
        std::string identity;
        VerticalAlignment anchor = VerticalAlignment::bottom;
        bool operator==(const Request&) const = default;
    };

    /// Brings the row with `identity` to `anchor`: its bottom edge to the viewport's bottom edge (or
    /// its top to the top, or its centre to the centre), as far as the content lets it scroll.
    void scrollTo(std::string identity, VerticalAlignment anchor = VerticalAlignment::bottom) {
        pending_.push_back({identity, anchor});
        made_.push_back({std::move(identity), anchor});
        if (onRequest_)
            onRequest_();
    }

    /// The requests not yet carried out, oldest first; the host takes them.
    std::vector<Request> takePending() { return std::exchange(pending_, {}); }
    bool hasPending() const { return !pending_.empty(); }
    /// Every request made, oldest first (what a test reads).
    const std::vector<Request>& requests() const { return made_; }
    /// Called by the host that shows the scroll view, so that a request made between updates is
    /// carried out at once.
    void setOnRequest(std::function<void()> onRequest) { onRequest_ = std::move(onRequest); }

private:
    std::vector<Request> pending_;
    std::vector<Request> made_;
    std::function<void()> onRequest_;
};

} // namespace zentrova::ui
