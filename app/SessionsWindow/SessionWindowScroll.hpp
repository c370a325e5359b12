#pragma once
// Whether the transcript view follows new rows to the bottom: it follows while it sits at the bottom
// and otherwise notes that an update waits below.

#include "app/SessionsWindow/SessionWindowMessage.hpp"

#include <optional>

namespace zentrova::app {

struct SessionWindowScroll {
    /// A bottom gap of at most this many points counts as being at the bottom.
    static constexpr double bottomTolerance = 44.0;

    bool atBottom = true;
    bool hasUpdate = false;
    /// The last visible row this state last saw.
    std::optional<SessionWindowMessage> measuredTail;

    /// A new geometry; ignored when it belongs to a tail that `changed` has not seen yet.
    void measure(double bottomGap, const std::optional<SessionWindowMessage>& last);
    /// A new last visible row; true when the view should scroll to it now.
    bool changed(const std::optional<SessionWindowMessage>& to);

    friend bool operator==(const SessionWindowScroll&, const SessionWindowScroll&) = default;
};

} // namespace zentrova::app
