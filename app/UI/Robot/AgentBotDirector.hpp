#pragma once
// Debounces one robot's look changes: urgent looks show at once, a calm look must be offered again
// after a confirmation time and replaces the shown look only after a hold, a longer one while looks
// change often. It has no timer: its owner offers the current look on each refresh.

#include "app/UI/Robot/AgentBotLook.hpp"

#include <optional>
#include <vector>

namespace zentrova::app {

class AgentBotDirector {
public:
    static constexpr double confirmation = 2;
    static constexpr double hold = 6;
    static constexpr double guardedHold = 12;
    static constexpr double guardWindow = 30;
    static constexpr int guardChanges = 4;

    /// Times are seconds on a clock of the owner's choice, the same for every call.
    AgentBotDirector(AgentBotLook initial, double now)
        : shown_(initial)
        , shownSince_(now) {}

    /// Takes the latest derived look and returns the look to show now.
    AgentBotLook offer(AgentBotLook look, double now);

    AgentBotLook shown() const { return shown_; }
    double shownSince() const { return shownSince_; }

private:
    struct Pending {
        AgentBotLook look;
        double since;
    };

    AgentBotLook show(AgentBotLook look, double now);

    AgentBotLook shown_;
    double shownSince_;
    std::optional<Pending> pending_;
    std::vector<double> changes_;
};

} // namespace zentrova::app
