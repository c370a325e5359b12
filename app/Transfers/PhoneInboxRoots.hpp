#pragma once
// The roots one inbox refresh scans, as the owner knows them on the main thread.

#include <map>
#include <string>
#include <vector>

namespace zentrova::app {

struct PhoneInboxRoots {
    std::vector<std::string> projects;
    std::vector<std::string> fallbacks;
    /// Project root to the display name of an agent that runs there.
    std::map<std::string, std::string> agents;
};

} // namespace zentrova::app
