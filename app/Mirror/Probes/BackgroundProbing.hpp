#pragma once
// Anything that can tell which working directories belong to agent background runs, and why.

#include <map>
#include <string>

namespace zentrova::app {

class BackgroundProbing {
public:
    virtual ~BackgroundProbing() = default;
    /// Working directory (absolute path) → background reason. Never fails: empty stands for failure.
    virtual std::map<std::string, std::string> backgroundDirectories() = 0;
};

} // namespace zentrova::app
