#pragma once
// Keeps the probe's directory map for 15 seconds and fills a session's background reason from it.
// One lookup at a time: callers wait for a running probe rather than start a second one.

#include "app/Mirror/Probes/BackgroundProbing.hpp"
#include "app/Sessions/MirrorSessionState.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zentrova::app {

class BackgroundDirectoryCache {
public:
    using WallTime = std::chrono::system_clock::time_point;

    BackgroundDirectoryCache(std::shared_ptr<BackgroundProbing> probe,
                             std::chrono::duration<double> ttl = std::chrono::seconds(15));

    /// The map, probed afresh when the last one is 15 s old or older (a time before it counts as fresh).
    std::map<std::string, std::string> directories(WallTime at);
    /// Sets the state's background reason once: from the map for a `hot` session, else (or on a miss)
    /// from the directory rule. Runs no probe for a session that is not hot.
    void note(MirrorSessionState& state, const std::string& path, bool hot, WallTime reference);

private:
    struct Cached {
        WallTime at;
        std::map<std::string, std::string> dirs;
    };
    std::shared_ptr<BackgroundProbing> probe_;
    std::chrono::duration<double> ttl_;
    std::mutex lock_;
    std::optional<Cached> cached_;
};

} // namespace zentrova::app
