#pragma once
// Runs a script for a desktop terminal with arguments and answers its output; throws
// TerminalScriptError when it cannot.

#include <string>
#include <vector>

namespace zentrova::app {

class AppleScriptRunning {
public:
    virtual ~AppleScriptRunning() = default;
    virtual std::string run(const std::string& script, const std::vector<std::string>& arguments) = 0;
};

} // namespace zentrova::app
