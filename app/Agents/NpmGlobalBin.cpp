#include "app/Agents/NpmGlobalBin.hpp"

#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/UserShell.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/text/Text.hpp"

#include <filesystem>
#include <mutex>

namespace zentrova::app {

namespace {

struct Entry {
    std::string npm;
    platform::Clock::WallTime time;
    std::optional<std::string> bin;
};

struct Cache {
    std::mutex mutex;
    std::optional<Entry> value;
};

Cache& cache() {
    static auto* c = new Cache(); // never destroyed: read by work on the blocking pool
    return *c;
}

} // namespace

std::optional<std::string> NpmGlobalBin::readPrefix(const std::string& npm) {
    auto environment = UserShell::processEnvironment();
    auto path = environment.count("PATH") ? environment["PATH"] : std::string();
    environment["PATH"] = std::filesystem::path(npm).parent_path().string() + ":" + path;
    // A question, not a run worth a record: npm writes no debug log for it.
    environment["npm_config_logs_max"] = "0";
    auto outcome = platform::CommandRunner::shared().runSynchronously(npm, {"prefix", "-g"}, environment);
    auto text = platform::text::trim(outcome.standardOutput, platform::text::isWhiteSpace);
    if (outcome.exitCode != 0 || outcome.timedOut || text.empty() || text.front() != '/')
        return std::nullopt;
    return text;
}

std::optional<std::string> NpmGlobalBin::directory(const std::vector<std::string>& searching,
                                                   platform::Clock::WallTime now,
                                                   const PrefixReader& prefixReader) {
    std::optional<std::string> npm;
    for (const auto& dir : searching) {
        auto candidate = dir + "/npm";
        if (InstalledCommand::isUsableExecutable(candidate)) {
            npm = candidate;
            break;
        }
    }
    if (!npm)
        return std::nullopt;
    auto& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (c.value && c.value->npm == *npm && now - c.value->time < lifetime)
            return c.value->bin;
    }
    auto prefix = prefixReader ? prefixReader(*npm) : readPrefix(*npm);
    std::optional<std::string> bin;
    if (prefix)
        bin = *prefix + "/bin";
    std::lock_guard lock(c.mutex);
    c.value = Entry{*npm, now, bin};
    return bin;
}

void NpmGlobalBin::invalidate() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    c.value.reset();
}

} // namespace zentrova::app
