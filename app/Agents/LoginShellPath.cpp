#include "app/Agents/LoginShellPath.hpp"

#include "app/Agents/UserShell.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/text/Text.hpp"

#include <mutex>

namespace zentrova::app {

namespace {

struct Cache {
    std::mutex mutex;
    std::optional<std::pair<platform::Clock::WallTime, std::vector<std::string>>> value;
};

Cache& cache() {
    static auto* c = new Cache(); // never destroyed: read by work on the blocking pool
    return *c;
}

} // namespace

std::optional<std::string> LoginShellPath::readFromShell() {
    auto outcome = platform::CommandRunner::shared().runSynchronously(
        UserShell::path(), {"-ilc", "printf '%s%s%s' '__ZENTROVA_PATH__' \"$PATH\" '__ZENTROVA_PATH__'"},
        std::nullopt);
    if (outcome.standardOutput.empty())
        return std::nullopt;
    return outcome.standardOutput;
}

std::vector<std::string> LoginShellPath::parse(const std::string& output) {
    const std::string m = marker;
    auto first = output.find(m);
    if (first == std::string::npos)
        return {};
    auto second = output.find(m, first + m.size());
    if (second == std::string::npos)
        return {};
    auto inner = platform::text::trim(output.substr(first + m.size(), second - first - m.size()),
                                      platform::text::isWhiteSpace);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= inner.size()) {
        auto colon = inner.find(':', start);
        auto piece = inner.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!piece.empty())
            out.push_back(piece);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return out;
}

std::vector<std::string> LoginShellPath::directories(platform::Clock::WallTime now, const Reader& reader) {
    auto& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (c.value && now - c.value->first < lifetime)
            return c.value->second;
    }
    auto output = reader ? reader() : readFromShell();
    auto list = output ? parse(*output) : std::vector<std::string>{};
    std::lock_guard lock(c.mutex);
    if (list.empty())
        list = c.value ? c.value->second : std::vector<std::string>{};
    c.value = std::make_pair(now, list);
    return list;
}

void LoginShellPath::invalidate() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    c.value.reset();
}

} // namespace zentrova::app
