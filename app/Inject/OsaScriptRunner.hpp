#pragma once
// The production script runner. The desktop terminals it scripts do not exist on this system, so every
// run fails at once with "no osascript" and starts nothing; callers already handle a failed script.

#include "app/Inject/AppleScriptRunning.hpp"

namespace zentrova::app {

class OsaScriptRunner final : public AppleScriptRunning {
public:
    explicit OsaScriptRunner(double timeoutSeconds = 8)
        : timeout(timeoutSeconds) {}

    std::string run(const std::string& script, const std::vector<std::string>& arguments) override;

    double timeout;
};

} // namespace zentrova::app
