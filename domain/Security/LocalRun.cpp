#include "domain/Security/LocalRun.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/ViolationHandlers.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/Log.hpp"

#include <cstdlib>

namespace zentrova::domain {

namespace fs = std::filesystem;

namespace {

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "one-machine");
    return log;
}

/// Where a refused real location goes instead: the same place relative to the real home, inside
/// `refused` (a location outside the home keeps only its last component).
std::string movedInto(const fs::path& refused, const std::string& path) {
    const std::string& home = FileLocationGuard::realHome();
    std::string relative =
        path.rfind(home, 0) == 0 ? path.substr(home.size()) : "/" + fs::path(path).filename().string();
    return refused.string() + relative;
}

} // namespace

const std::optional<fs::path>& LocalRun::folder() {
    static const std::optional<fs::path> run = []() -> std::optional<fs::path> {
        const char* named = std::getenv("ZENTROVA_LOCAL_RUN");
        if (!TestNetworkIsolation::isTestProcess() || named == nullptr || named[0] != '/')
            return std::nullopt;
        return fs::path(named).lexically_normal();
    }();
    return run;
}

void LocalRun::installGuardHandlers(const std::optional<fs::path>& runFolder) {
    if (!runFolder) {
        ViolationHandlers::setNetwork(nullptr);
        ViolationHandlers::setFileLocation(nullptr);
        ViolationHandlers::setKeychain(nullptr);
        return;
    }
    ViolationHandlers::setNetwork([](const std::string& violation, const std::optional<platform::Url>&) {
        logger().error(violation + " (the one-machine mode reaches this computer only: the request fails "
                                   "as an offline one)");
    });
    ViolationHandlers::setFileLocation(
        [refused = *runFolder / "refused-home"](const std::string& path, const std::string& message) {
            auto moved = movedInto(refused, path);
            logger().error(message + " (the one-machine mode hands out " + moved + " in its place)");
            return std::optional<std::string>(std::move(moved));
        });
    ViolationHandlers::setKeychain([](const std::string&, const std::string& message) {
        logger().error(message + " (the one-machine mode keeps no keychain items: the item calls refuse)");
    });
}

} // namespace zentrova::domain
