#pragma once
// One folder group of the sessions list: its folder (empty for the catch-all group), its name and
// its rows in display order.

#include "app/SessionsWindow/SessionItem.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

struct SessionGroup {
    std::string project;
    std::string displayName;
    std::vector<SessionItem> items;

    /// The folder, or "∅" for the catch-all group.
    std::string identity() const { return project.empty() ? std::string("\u2205") : project; }
    friend bool operator==(const SessionGroup&, const SessionGroup&) = default;
};

} // namespace zentrova::app
