#pragma once
// One run of the usage tool with a given command line, as the Codex and OpenClaw adapters call it.

#include "platform/runtime/Async.hpp"

#include <map>
#include <string>
#include <vector>

namespace zentrova::app {

class CCUsageReportRunning {
public:
    virtual ~CCUsageReportRunning() = default;
    /// The tool's standard output. Throws CCUsageError (notBundled without a tool).
    virtual platform::Async<std::string> run(std::vector<std::string> arguments,
                                             std::map<std::string, std::string> extraEnvironment) const = 0;
};

} // namespace zentrova::app
