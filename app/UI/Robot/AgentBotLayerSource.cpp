/*
 * Connects one animated robot to its host and to a process-wide freeze. Each source registers
 * itself in a shared list on construction and leaves it on destruction; the list also holds the
 * system flag. A robot is paused while its host or the system asks for it, and refresh() is the
 * one place that combines the two.
 */
#include "app/UI/Robot/AgentBotLayerSource.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace zentrova::app {

namespace {

// Main queue only, as the sources themselves.
struct LiveRobots {
    std::vector<AgentBotLayerSource*> sources;
    bool frozen = false;
};

LiveRobots& liveRobots() {
    static LiveRobots robots;
    return robots;
}

} // namespace

AgentBotLayerSource::AgentBotLayerSource(AgentBotLayerView::MediaClock clock)
    : clock_(clock ? std::move(clock) : AgentBotLayerView::MediaClock(&AgentBotLayerSource::monotonicSeconds))
    , view_(clock_) {
    // Refreshing at once makes a robot created during a system freeze start paused.
    liveRobots().sources.push_back(this);
    refresh();
}

AgentBotLayerSource::~AgentBotLayerSource() {
    auto& sources = liveRobots().sources;
    sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
}

void AgentBotLayerSource::setFrozen(bool frozen) {
    hostFrozen_ = frozen;
    refresh();
}

void AgentBotLayerSource::refresh() {
    const bool wasPaused = view_.isPaused();
    view_.setFrozen(hostFrozen_ || liveRobots().frozen);
    // Only a resume is reported; a pause calls for no new painting.
    if (wasPaused && !view_.isPaused())
        changed();
}

void AgentBotLayerSource::setSystemFrozen(bool frozen) {
    auto& robots = liveRobots();
    if (robots.frozen == frozen)
        return;
    robots.frozen = frozen;
    // A copy: a host asked to repaint may drop a robot.
    const auto sources = robots.sources;
    // The flag is already set, so a robot created during this loop picks it up itself; one
    // destroyed meanwhile is no longer in the list and must not be touched.
    for (auto* source : sources)
        if (std::find(robots.sources.begin(), robots.sources.end(), source) != robots.sources.end())
            source->refresh();
}

bool AgentBotLayerSource::systemFrozen() {
    return liveRobots().frozen;
}

double AgentBotLayerSource::monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace zentrova::app
