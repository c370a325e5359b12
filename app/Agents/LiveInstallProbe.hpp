#pragma once
// The computer's facts for an install's preflight: npm's global prefix, Node.js's version, free disk
// on the home's volume (statvfs), and whether the plan's download host answers (a HEAD request through
// the one request path beside the relay's routes, `PeltoAPI::exchange`).

#include "app/Agents/InstallProbing.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace zentrova::platform {
class HttpSession;
}

namespace zentrova::app {

class LiveInstallProbe final : public InstallProbing {
public:
    static constexpr std::chrono::milliseconds shellTimeout{10'000};

    /// `session` defaults to a new system session; `scheme` is "https" except for tests on loopback.
    explicit LiveInstallProbe(std::shared_ptr<platform::HttpSession> session = nullptr,
                              std::string scheme = "https");

    platform::Async<bool> npmPrefixWritable() override;
    platform::Async<std::optional<std::string>> nodeVersion() override;
    std::int64_t freeDiskBytes() override;
    platform::Async<bool> networkReachable(std::string host) override;
    platform::Async<std::optional<std::string>> npmRegistryHost() override;

    /// Bytes available to the user on the volume of the home directory; 0 when it cannot be read.
    static std::int64_t freeDiskBytes(const std::string& path);

private:
    platform::Async<std::optional<std::string>> shellOutput(std::string command);

    std::shared_ptr<platform::HttpSession> session_;
    std::string scheme_;
};

} // namespace zentrova::app
