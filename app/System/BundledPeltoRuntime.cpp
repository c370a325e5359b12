/*
 * Finds the daemon runtime in a resource directory, checks that it is complete and builds the
 * command line that starts it. load() takes the directory from runtimeDirectory(), reads its
 * runtime.json and returns a value only when the versions, the node executable and the entry
 * module are all present. The path methods then work from the stored directory alone.
 */
#include "app/System/BundledPeltoRuntime.hpp"

#include "app/System/ResourceBundleLocator.hpp"
#include "platform/Json.hpp"
#include "zentrova/BuildResourceDir.hpp"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

// access() with X_OK also succeeds for a directory that may be searched, so the regular-file test
// is needed. stat() follows symbolic links, so a link to an executable passes.
bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<fs::path> BundledPeltoRuntime::runtimeDirectory(const std::optional<fs::path>& resourceURL) {
    if (!resourceURL)
        return std::nullopt;
    // The first name with a runtime.json wins. load() does not go on to the second name when the
    // first turns out to be unusable.
    for (const char* name : {"zentrova-runtime", "pelto-runtime"}) {
        std::error_code ec;
        auto dir = *resourceURL / name;
        if (fs::exists(dir / "runtime.json", ec))
            return dir;
    }
    return std::nullopt;
}

std::optional<BundledPeltoRuntime> BundledPeltoRuntime::load(const std::optional<fs::path>& resourceURL) {
    auto dir = runtimeDirectory(resourceURL);
    if (!dir)
        return std::nullopt;
    std::ifstream in(*dir / "runtime.json", std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    BundledPeltoRuntime runtime;
    try {
        auto json = platform::json::parse(text);
        if (!json.is_object())
            return std::nullopt;
        // All three versions must be present as strings; a missing one or a number rejects the
        // whole runtime.
        for (auto [key, field] : {std::pair{"peltoVersion", &runtime.peltoVersion},
                                  std::pair{"upstreamVersion", &runtime.upstreamVersion},
                                  std::pair{"nodeVersion", &runtime.nodeVersion}}) {
            auto it = json.find(key);
            if (it == json.end() || !it->is_string())
                return std::nullopt;
            *field = it->get<std::string>();
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!isExecutableFile(*dir / "node"))
        return std::nullopt;
    std::error_code ec;
    if (!fs::exists(*dir / "pelto/dist/index.mjs", ec))
        return std::nullopt;
    runtime.directory = *dir;
    return runtime;
}

fs::path BundledPeltoRuntime::defaultResourceDirectory() {
    if (auto found = ResourceBundleLocator::defaultBundle(); found && runtimeDirectory(*found))
        return *found;
    return fs::path(ZV_BUILD_RESOURCE_DIR);
}

std::string BundledPeltoRuntime::agentPath() const {
    auto agent = directory / "Zentrova Agent";
    if (isExecutableFile(agent))
        return agent.string();
    // load() has already required "node" to be executable, so it is not tested again.
    return (directory / "node").string();
}

std::string BundledPeltoRuntime::entryModule() const {
    return (directory / "pelto/dist/index.mjs").string();
}

int BundledPeltoRuntime::maxOldSpaceMB() {
    const char* value = std::getenv("ZENTROVA_DAEMON_MAX_OLD_SPACE_MB");
    if (!value || !*value)
        return defaultMaxOldSpaceMB;
    long long number = 0;
    for (const char* c = value; *c; ++c) {
        if (*c < '0' || *c > '9')
            return defaultMaxOldSpaceMB;
        number = number * 10 + (*c - '0');
        // Checked after each digit, so the next multiplication by ten cannot overflow. "2048"
        // gives 2048, while "0", "-1" and "2g" give the default.
        if (number > INT_MAX)
            return defaultMaxOldSpaceMB;
    }
    return number > 0 ? static_cast<int>(number) : defaultMaxOldSpaceMB;
}

std::vector<std::string> BundledPeltoRuntime::daemonArguments() const {
    // Node takes the options before the entry module for itself; the words after it reach the
    // module as its arguments.
    return {"--no-warnings", "--no-deprecation", "--max-old-space-size=" + std::to_string(maxOldSpaceMB()),
            entryModule(),   "daemon",           "start-sync"};
}

} // namespace zentrova::app
