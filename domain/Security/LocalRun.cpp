#include "domain/Security/LocalRun.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/ViolationHandlers.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/Log.hpp"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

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
    return refused.string() +
           FileLocationGuard::belowRealHome(path).value_or("/" + fs::path(path).filename().string());
}

} // namespace

std::optional<fs::path> LocalRun::runFolderNamed(const char* named) {
    if (named == nullptr || named[0] != '/')
        return std::nullopt;
    fs::path folder = fs::path(named).lexically_normal();
    const std::string& home = FileLocationGuard::realHome();
    if (home.empty())
        return folder;
    // Everything in the run folder counts as the run's own, no real location: a run folder that is
    // the real home, or holds it, would let the process write anywhere in the home. Both are
    // compared where their links lead, as scripts/run-local compares them (`realpath -m`: what
    // exists resolved, the rest normalised), so a link to the home, or a ".." after a link, is
    // seen for what it reaches. A path whose existing part cannot be read (a loop of links, a folder
    // that may not be searched) is refused: nothing then says where it leads.
    std::error_code error;
    const fs::path real = fs::weakly_canonical(named, error);
    if (error) {
        logger().error("not running in the one-machine mode: its run folder " + folder.string() +
                       " cannot be resolved (" + error.message() + ")");
        return std::nullopt;
    }
    // The homes it must neither be nor hold: the real home, and HOME. A real home handed over for a
    // uid without a home in the password database (ZENTROVA_REAL_HOME) adds to HOME and never
    // stands in for it: a run folder at HOME stays refused whatever else is named. HOME passes over
    // only where it is the run's own home, `<run folder>/user`, which scripts/run-local gives the
    // application.
    struct Judged {
        std::string home;
        std::string named;
    };
    std::vector<Judged> homes{{home, "the real home " + home}};
    const std::string given = FileLocationGuard::normalPath(FileLocationGuard::readOnlyHomePath());
    if (given != home && given != FileLocationGuard::normalPath((folder / "user").string()))
        homes.push_back({given, "HOME (" + given + ")"});
    for (const auto& judged : homes) {
        std::error_code homeError;
        std::string resolved = fs::weakly_canonical(judged.home, homeError).string();
        if (homeError)
            resolved = judged.home;
        if (FileLocationGuard::belowHome(resolved, real.string())) {
            const std::string followed =
                real == folder ? "" : " (" + real.string() + " where its links lead)";
            logger().error("not running in the one-machine mode: its run folder " + folder.string() +
                           followed + " is or holds " + judged.named);
            return std::nullopt;
        }
    }
    return folder;
}

const std::optional<fs::path>& LocalRun::folder() {
    static const std::optional<fs::path> run = []() -> std::optional<fs::path> {
        if (!TestNetworkIsolation::isTestProcess())
            return std::nullopt;
        return runFolderNamed(std::getenv("ZENTROVA_LOCAL_RUN"));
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
