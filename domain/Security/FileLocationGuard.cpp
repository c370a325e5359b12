#include "domain/Security/FileLocationGuard.hpp"

#include "domain/Security/LocalRun.hpp"
#include "domain/Security/TestSandbox.hpp"
#include "domain/Security/ViolationHandlers.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/Files.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <mutex>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace zentrova::domain {

namespace fs = std::filesystem;

namespace {

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::string passwordHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && *result->pw_dir != '\0')
        return result->pw_dir;
    return {};
}

/// The real home that the start of a uid without a home in the password database judged its run
/// folder against (scripts/run-local hands it over as ZENTROVA_REAL_HOME, an absolute path); none
/// where it is not given or not absolute.
std::optional<std::string> handedOverHome() {
    auto named = environment("ZENTROVA_REAL_HOME");
    if (!named || named->front() != '/')
        return std::nullopt;
    return *named;
}

/// The platform home: $HOME, else the password database.
std::string platformHome() {
    if (auto home = environment("HOME"))
        return *home;
    auto pw = passwordHome();
    return pw.empty() ? "/" : pw;
}

std::string temporaryDirectory() {
    return withSlash(environment("TMPDIR").value_or("/tmp"));
}

/// The platform's user-domain folder for `directory`, under the (unguarded) platform home.
std::string platformSearchPath(SearchPathDirectory directory, const std::string& home) {
    auto xdg = [&](const char* variable, const char* fallback) {
        auto value = environment(variable);
        // XDG base-directory variables with relative values are ignored.
        if (value && !value->empty() && value->front() == '/')
            return *value;
        return (fs::path(home) / fallback).string();
    };
    switch (directory) {
    case SearchPathDirectory::applicationSupport:
        return xdg("XDG_DATA_HOME", ".local/share");
    case SearchPathDirectory::logs:
        return xdg("XDG_STATE_HOME", ".local/state");
    case SearchPathDirectory::preferences:
        return xdg("XDG_CONFIG_HOME", ".config");
    case SearchPathDirectory::caches:
        return xdg("XDG_CACHE_HOME", ".cache");
    }
    return home;
}

FileLocationGuard::ViolationHandler& handlerSlot() {
    static FileLocationGuard::ViolationHandler handler;
    return handler;
}

std::string refusalMessage(const std::string& path, const std::string& what) {
    return "FILE LOCATION GUARD: " + what + " resolved to the real user location '" + path +
           "' in a test process; inject a temp root (HOME alone does not isolate Foundation paths: also set "
           "CFFIXED_USER_HOME, see tools/test/isolated-env)";
}

std::string callers() {
    void* frames[16];
    int count = ::backtrace(frames, 16);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string out;
    if (symbols == nullptr)
        return out;
    int kept = 0;
    for (int i = 2; i < count && kept < 6; ++i, ++kept) {
        // glibc writes "binary(symbol+0x1f) [0x…]"; the symbol is between '(' and '+'.
        std::string line = symbols[i];
        std::string name = "?";
        auto open = line.find('(');
        auto plus = line.find('+', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1)
            name = line.substr(open + 1, plus - open - 1);
        if (!out.empty())
            out += " < ";
        out += name;
    }
    std::free(symbols);
    return out;
}

std::string checked(const std::string& path, const std::string& what) {
    if (!TestNetworkIsolation::isTestProcess() ||
        !FileLocationGuard::isRealLocation(path, FileLocationGuard::realHome()))
        return path;
    // The one-machine mode hands out a location of its own; a harness's handler only hears of it.
    if (auto moving = ViolationHandlers::fileLocation())
        return (*moving)(path, refusalMessage(path, what)).value_or(path);
    if (auto& handler = handlerSlot()) {
        handler(FileLocationGuard::Refused(path, what));
        return path;
    }
    std::string message = refusalMessage(path, what);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

/// The discovery redirect of a real location, or nothing when it does not apply.
std::optional<std::string> redirected(const std::string& path, const std::string& label) {
    const auto& root = FileLocationGuard::discoveryRoot();
    if (!root || !TestNetworkIsolation::isTestProcess() ||
        !FileLocationGuard::isRealLocation(path, FileLocationGuard::realHome()))
        return std::nullopt;
    std::string relative =
        FileLocationGuard::belowRealHome(path).value_or("/" + fs::path(path).filename().string());
    std::fprintf(stderr, "FILE LOCATION GUARD DISCOVER %s %s\n", label.c_str(), callers().c_str());
    std::fflush(stderr);
    return *root + relative;
}

/// A test process's home folder, as a path.
const fs::path& sandboxHomePath() {
    static const fs::path home = [] {
        const auto kept = TestSandbox::kept();
        return kept ? *kept / "home"
                    : fs::path(temporaryDirectory()) / ("zentrova-test-home-" + std::to_string(::getpid()));
    }();
    return home;
}

/// A test process's home folder, made (with its .local/share) the first time it is asked for.
const fs::path& sandboxHome() {
    static const bool made = [] {
        std::error_code ignored;
        platform::Files::createDirectories(sandboxHomePath() / ".local/share", ignored);
        return true;
    }();
    (void)made;
    return sandboxHomePath();
}

} // namespace

FileLocationGuard::Refused::Refused(std::string p, std::string w)
    : Error(refusalMessage(p, w))
    , path(std::move(p))
    , what(std::move(w)) {}

bool FileLocationGuard::isActive() {
    return TestNetworkIsolation::isTestProcess();
}

const std::string& FileLocationGuard::realHome() {
    static const std::string home = normalPath([] {
        // The password database wins whenever it names a home: a variable never widens what a
        // user with a home there may touch.
        if (auto pw = passwordHome(); !pw.empty())
            return pw;
        // A uid it does not know (a container started with `--user <uid>`) has no home there, and
        // the one-machine mode gives the application a HOME inside its run folder: the real home is
        // the one the start judged the run folder against, not that HOME, which would make the run
        // folder hold the real home and refuse the mode.
        if (TestNetworkIsolation::isTestProcess())
            if (auto handed = handedOverHome())
                return *handed;
        return platformHome();
    }());
    return home;
}

std::optional<std::string> FileLocationGuard::belowRealHome(const std::string& path) {
    return belowHome(path, realHome());
}

std::optional<std::string> FileLocationGuard::belowHome(const std::string& path, const std::string& home) {
    // Both compared as the same spelling: "/home/a/" is the home "/home/a" itself, and
    // "/home/a/x/../y" lies in it at "/y".
    const std::string normal = normalPath(path);
    const std::string normalHome = normalPath(home);
    if (normal == normalHome)
        return std::string();
    // A home of "/" (the one a container gives a uid it does not know) holds every absolute path.
    const std::string folder = withSlash(normalHome);
    if (normal.rfind(folder, 0) != 0)
        return std::nullopt;
    return normal.substr(folder.size() - 1);
}

std::string FileLocationGuard::normalPath(const std::string& path) {
    std::string normal = fs::path(path).lexically_normal().string();
    // lexically_normal keeps a trailing slash, and "//" (which it leaves as it is).
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

const std::vector<std::string>& FileLocationGuard::temporaryPrefixes() {
    // The macOS folders stay for paths that come from Macs; $TMPDIR counts only when it is absolute
    // and not the root, which would make every path temporary.
    static const std::vector<std::string> prefixes = [] {
        std::vector<std::string> list{"/tmp/", "/private/tmp/", "/var/folders/", "/private/var/folders/",
                                      "/var/tmp/"};
        auto tmpdir = environment("TMPDIR");
        if (tmpdir && !tmpdir->empty() && tmpdir->front() == '/') {
            std::string folder = withSlash(normalPath(*tmpdir));
            if (folder != "/" && std::find(list.begin(), list.end(), folder) == list.end())
                list.push_back(folder);
        }
        // The one-machine mode's run folder belongs to the run wherever it lies (a clone inside the
        // user's home): its own home and data home there are no real locations.
        if (const auto& run = LocalRun::folder()) {
            std::string folder = withSlash(run->string());
            if (folder != "/" && std::find(list.begin(), list.end(), folder) == list.end())
                list.push_back(folder);
        }
        return list;
    }();
    return prefixes;
}

const std::optional<std::string>& FileLocationGuard::discoveryRoot() {
    static const std::optional<std::string> root = environment("ZENTROVA_FILEGUARD_DISCOVER");
    return root;
}

std::string FileLocationGuard::printed(SearchPathDirectory directory) {
    switch (directory) {
    case SearchPathDirectory::applicationSupport:
        return "applicationSupportDirectory";
    case SearchPathDirectory::logs:
        return "logsDirectory";
    case SearchPathDirectory::preferences:
        return "preferencesDirectory";
    case SearchPathDirectory::caches:
        return "cachesDirectory";
    }
    return "directory";
}

bool FileLocationGuard::isRealLocation(const std::string& path, const std::string& home) {
    std::string standard = withSlash(normalPath(path));
    for (const auto& prefix : temporaryPrefixes())
        if (standard.rfind(prefix, 0) == 0)
            return false;
    return belowHome(path, home).has_value();
}

bool FileLocationGuard::permits(const std::string& path) {
    return !isActive() || !isRealLocation(path, realHome());
}

void FileLocationGuard::require(const std::string& path, const std::string& what) {
    if (permits(path))
        return;
    std::fprintf(stderr, "%s\n", refusalMessage(path, what).c_str());
    std::fflush(stderr);
    throw Refused(path, what);
}

void FileLocationGuard::setViolationHandler(ViolationHandler handler) {
    handlerSlot() = std::move(handler);
}

std::string FileLocationGuard::homePath() {
    std::string home = platformHome();
    if (auto moved = redirected(home, "NSHomeDirectory()"))
        return *moved;
    return checked(home, "NSHomeDirectory()");
}

fs::path FileLocationGuard::homeURL() {
    return fs::path(homePath());
}

fs::path FileLocationGuard::homeURLForDefaults() {
    return isActive() ? sandboxHome() : fs::path(homePath());
}

fs::path FileLocationGuard::applicationSupportForDefaults() {
    if (isActive())
        return sandboxHome() / ".local/share";
    auto list = urls(SearchPathDirectory::applicationSupport);
    if (!list.empty())
        return list.front();
    return fs::path(homePath()) / ".local/share";
}

std::vector<fs::path> FileLocationGuard::urls(SearchPathDirectory directory) {
    std::string location = platformSearchPath(directory, platformHome());
    std::string label = "urls(for: " + printed(directory) + ")";
    if (auto moved = redirected(location, label))
        return {fs::path(*moved)};
    return {fs::path(checked(location, label))};
}

fs::path FileLocationGuard::url(SearchPathDirectory directory, bool create) {
    std::string location = platformSearchPath(directory, platformHome());
    std::string label = "url(for: " + printed(directory) + ")";
    if (auto moved = redirected(location, label)) {
        if (create)
            platform::Files::createDirectories(*moved);
        return *moved;
    }
    location = checked(location, label);
    if (create)
        platform::Files::createDirectories(location);
    return location;
}

std::optional<fs::path> FileLocationGuard::singletonFile(const std::string& name) {
    if (!isActive())
        return std::nullopt;
    const auto kept = TestSandbox::kept();
    fs::path dir =
        kept ? *kept / "singletons"
             : fs::path(temporaryDirectory()) / ("zentrova-test-singletons-" + std::to_string(::getpid()));
    std::error_code ignored;
    platform::Files::createDirectories(dir, ignored);
    return dir / name;
}

std::optional<fs::path> TestSandbox::kept() {
    if (!FileLocationGuard::isActive())
        return std::nullopt;
    static const std::optional<fs::path> folder = []() -> std::optional<fs::path> {
        auto named = environment("ZENTROVA_TEST_SANDBOX");
        if (!named || named->empty() || named->front() != '/')
            return std::nullopt;
        return fs::path(*named).lexically_normal();
    }();
    return folder;
}

fs::path TestSandbox::logFile(const std::string& name) {
    if (auto folder = kept()) {
        std::error_code ignored;
        platform::Files::createDirectories(*folder, ignored);
        return *folder / (name + ".log");
    }
    return fs::path(temporaryDirectory()) /
           ("zentrova-tests-" + name + "-" + std::to_string(::getpid()) + ".log");
}

fs::path FileLocationGuard::applicationDataDirectory() {
    return applicationSupportForDefaults() / "Zentrova";
}

fs::path FileLocationGuard::applicationDataPath() {
    if (isActive())
        return sandboxHomePath() / ".local/share" / "Zentrova";
    return applicationDataDirectory();
}

fs::path FileLocationGuard::logsDirectory() {
    if (isActive())
        return sandboxHome() / ".local/state/Zentrova/logs";
    return urls(SearchPathDirectory::logs).front() / "Zentrova" / "logs";
}

fs::path FileLocationGuard::defaultsDirectory() {
    if (isActive())
        return sandboxHome() / ".config/zentrova";
    return urls(SearchPathDirectory::preferences).front() / "zentrova";
}

fs::path FileLocationGuard::autostartDirectory() {
    // A test process never registers the user's login item, even with XDG_CONFIG_HOME set elsewhere.
    if (isActive())
        return sandboxHome() / ".config/autostart";
    return urls(SearchPathDirectory::preferences).front() / "autostart";
}

fs::path FileLocationGuard::homeDataDirectory() {
    if (auto custom = environment("ZENTROVA_HOME_DIR"))
        return fs::path(checked(*custom, "ZENTROVA_HOME_DIR"));
    if (auto singleton = singletonFile("zentrova-home"))
        return *singleton;
    return fs::path(homePath()) / ".zentrova";
}

std::string FileLocationGuard::readOnlyHomePath() {
    return platformHome();
}

fs::path FileLocationGuard::readOnlyHomeURL() {
    return fs::path(platformHome());
}

const std::vector<std::string>& ProtectedLocations::credentialDirectories() {
    static const std::vector<std::string> names{
        ".ssh",      ".gnupg", ".aws",         ".azure",          ".kube",      ".docker",    ".gcloud",
        ".gsutil",   ".oci",   ".terraform.d", ".password-store", ".1password", ".op",        ".vault-token",
        "keychains", ".dsh",   ".zentrova",    ".quorvane",       ".pelto",     ".brightkeel"};
    return names;
}

const std::vector<std::string>& ProtectedLocations::credentialDirectoryPrefixes() {
    static const std::vector<std::string> prefixes{".claude", ".codex", ".quorvane.", ".zentrova."};
    return prefixes;
}

const std::vector<std::pair<std::string, std::string>>& ProtectedLocations::credentialPairs() {
    static const std::vector<std::pair<std::string, std::string>> pairs{
        {".config", "gcloud"}, {".config", "gh"},  {".config", "op"},
        {".config", "doctl"},  {".config", "hub"}, {".config", "git"}};
    return pairs;
}

bool ProtectedLocations::isProtectedDirectory(const std::string& name) {
    std::string l = lower(name);
    const auto& dirs = credentialDirectories();
    if (std::find(dirs.begin(), dirs.end(), l) != dirs.end())
        return true;
    for (const auto& prefix : credentialDirectoryPrefixes())
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

bool ProtectedLocations::isProtectedPath(const std::vector<std::string>& components) {
    for (const auto& c : components)
        if (isProtectedDirectory(c))
            return true;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        auto pair = std::make_pair(lower(components[i]), lower(components[i + 1]));
        const auto& pairs = credentialPairs();
        if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end())
            return true;
    }
    return false;
}

} // namespace zentrova::domain
