#pragma once
// The daemon runtime shipped in the application's resources: where it is, what it declares, and the
// executable and arguments the daemon is started with.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct BundledPeltoRuntime {
    static constexpr int defaultMaxOldSpaceMB = 1536;

    std::filesystem::path directory;
    std::string peltoVersion;
    std::string upstreamVersion;
    std::string nodeVersion;

    /// The runtime in `resourceURL` ("zentrova-runtime", else "pelto-runtime"), or nothing when there is
    /// no usable one. Never throws.
    static std::optional<BundledPeltoRuntime> load(const std::optional<std::filesystem::path>& resourceURL);
    static std::optional<std::filesystem::path>
    runtimeDirectory(const std::optional<std::filesystem::path>& resourceURL);
    /// The installed resources (<exe>/../share/zentrova) when they hold a runtime, else the build tree's.
    static std::filesystem::path defaultResourceDirectory();

    /// "Zentrova Agent" when it is an executable file, else "node"; read afresh every time.
    std::string agentPath() const;
    std::string entryModule() const;
    /// --no-warnings, --no-deprecation, --max-old-space-size=<MB>, the entry module, daemon, start-sync.
    std::vector<std::string> daemonArguments() const;
    /// ZENTROVA_DAEMON_MAX_OLD_SPACE_MB when it is a positive whole number, else 1536.
    static int maxOldSpaceMB();

    friend bool operator==(const BundledPeltoRuntime&, const BundledPeltoRuntime&) = default;
};

} // namespace zentrova::app
