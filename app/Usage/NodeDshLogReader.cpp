// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/NodeDshLogReader.hpp"

#include "app/Usage/CCUsageError.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "zentrova/DshUsageScript.hpp"

#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace {

// Directories usually carry the execute bit too, so the regular-file test is needed beside access.
// stat follows symbolic links, so a link to a program counts.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::vector<std::string> NodeDshLogReader::arguments(const std::vector<std::string>& roots,
                                                     double sinceMilliseconds) {
    char start[320]; // the longest whole double
    // "%.0f" alone would round: 1999.7 must give "1999", not "2000".
    std::snprintf(start, sizeof start, "%.0f", std::trunc(sinceMilliseconds));
    // The "--" ends node's own options, so a root starting with a dash still reaches the script as
    // an argument.
    std::vector<std::string> out{"--no-warnings", "-e", dshUsageScript, "--", start};
    out.insert(out.end(), roots.begin(), roots.end());
    return out;
}

platform::Async<std::string> NodeDshLogReader::read(std::vector<std::string> roots,
                                                    double sinceMilliseconds) const {
    if (!nodePath_)
        throw CCUsageError(CCUsageError::Code::notBundled);
    std::map<std::string, std::string> environment;
    if (modulesPath_)
        environment["NODE_PATH"] = *modulesPath_;
    // The runner lives in this coroutine's frame, and awaiting the run here keeps it alive until
    // the output has arrived.
    const CCUsageRunner runner(nodePath_, timeLimit, *sleeper_);
    co_return co_await runner.run(arguments(roots, sinceMilliseconds), std::move(environment));
}

std::optional<std::string> NodeDshLogReader::locate(const std::optional<std::filesystem::path>& resourceURL,
                                                    const std::map<std::string, std::string>& environment) {
    // A variable naming something that cannot be executed is passed over without an error, and the
    // search goes on in the resources.
    auto variable = environment.find("ZENTROVA_NODE_PATH");
    if (variable != environment.end() && isExecutableFile(variable->second))
        return variable->second;
    if (resourceURL)
        for (const char* candidate : {"zentrova-runtime/node", "pelto-runtime/node"}) {
            auto path = (*resourceURL / candidate).string();
            if (isExecutableFile(path))
                return path;
        }
    return std::nullopt;
}

std::optional<std::string>
NodeDshLogReader::locateModules(const std::optional<std::filesystem::path>& resourceURL,
                                const std::map<std::string, std::string>& environment) {
    const auto tool = CCUsageRunner::locate(resourceURL, environment);
    if (!tool)
        return std::nullopt;
    // Derived from the tool's own location, so the folder found belongs to the same installation
    // as the tool.
    const auto modules = std::filesystem::path(*tool).parent_path() / "node_modules";
    // With the error_code overload a failed check yields false instead of throwing, and the caller
    // simply gets no modules folder.
    std::error_code error;
    if (!std::filesystem::is_directory(modules, error))
        return std::nullopt;
    return modules.string();
}

} // namespace zentrova::app
