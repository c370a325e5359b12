#include "testing/TestEnvironment.hpp"

#include "platform/Files.hpp"
#include "testing/TestProcessReaper.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::testing {

namespace fs = std::filesystem;

namespace {

fs::path& isolatedRoot() {
    static fs::path root;
    return root;
}

fs::path& isolatedHome() {
    static fs::path home;
    return home;
}

/// A new folder in `parent` whose name is `start` and six characters of mkdtemp.
fs::path makeTemp(const fs::path& parent, std::string_view start) {
    std::string pattern = (parent / (std::string(start) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary directory under " + parent.string());
    return pattern;
}

} // namespace

void TestEnvironment::installProcessIsolation() {
    ::setenv("ZENTROVA_TEST_PROCESS", "1", 1);
    const char* tmp = std::getenv("TMPDIR");
    // Named as the watchdog knows a root it may remove once a killed binary's processes have ended.
    fs::path root =
        makeTemp(tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp"), testRootPrefix);
    isolatedRoot() = root;
    isolatedHome() = root / "home";
    fs::create_directories(isolatedHome());
    fs::create_directories(root / "tmp");
    // What the tests start carries these and the reaper knows the binary's processes by them;
    // ZENTROVA_TEST_ROOT carries the root also where a test gives a program a HOME or TMPDIR of its own.
    for (const auto& [name, below] : TestProcessReaper::rootVariables)
        ::setenv(std::string(name).c_str(), (below.empty() ? root : root / below).c_str(), 1);
    ::unsetenv("ZENTROVA_HOME_DIR");
    // The private root is removed when the process ends normally, and by the watchdog when it is
    // killed or crashes.
    static fs::path cleanupRoot = root;
    std::atexit([] {
        TestProcessReaper::removeOutside(cleanupRoot);
        std::error_code ignored;
        fs::remove_all(cleanupRoot, ignored);
    });
}

const fs::path& TestEnvironment::root() {
    return isolatedRoot();
}

const fs::path& TestEnvironment::home() {
    return isolatedHome();
}

fs::path TestEnvironment::sourceDir() {
    if (const char* dir = std::getenv("ZENTROVA_SOURCE_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    for (fs::path p = fs::current_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
        if (fs::exists(p / "CMakePresets.json"))
            return p;
    throw std::runtime_error("cannot find the source tree: set ZENTROVA_SOURCE_DIR");
}

fs::path TestEnvironment::buildDir() {
    if (const char* dir = std::getenv("ZENTROVA_BUILD_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return fs::canonical("/proc/self/exe").parent_path().parent_path();
}

unsigned fileMode(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

TempDir::TempDir(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    path_ = makeTemp(tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp"), prefix + "-");
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempDir::write(const std::string& name, const std::string& content) const {
    fs::path full = path_ / name;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + full.string());
    return full;
}

std::string fileText(const std::filesystem::path& path) {
    try {
        return platform::Files::read(path).value_or(std::string());
    } catch (const platform::FileError&) {
        return {}; // a /proc entry of a process that just ended, say
    }
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> nulSeparatedEnvironment(const std::string& text) {
    std::map<std::string, std::string> env;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string entry = text.substr(start, end - start);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        start = end + 1;
    }
    return env;
}

} // namespace zentrova::testing
