#pragma once
// The production script runner. The desktop terminals it scripts do not exist on this system: it
// answers unavailable, and a run fails at once with "no osascript" and starts nothing.

#include "app/Inject/Hosts/AppleScriptRunning.hpp"
#include "app/Inject/Mac/MacDesktop.hpp"

#include <chrono>

namespace zentrova::app {

class OsaScriptRunner final : public AppleScriptRunning {
public:
    explicit OsaScriptRunner(std::chrono::milliseconds limit = std::chrono::seconds(8))
        : timeout(limit) {}

    /// Whether scripts can run on this system at all (never here).
    static constexpr bool isAvailable() { return MacDesktop::present; }

    std::string run(const std::string& script, const std::vector<std::string>& arguments) override;

    std::chrono::milliseconds timeout;
};

} // namespace zentrova::app
