#include "app/Inject/Hosts/SystemTmuxRunner.hpp"

#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "platform/process/BoundedCommandProcess.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace zentrova::app {

namespace fs = std::filesystem;

SystemTmuxRunner::SystemTmuxRunner(Options options)
    : timeout_(options.timeout)
    , binary_(!options.binary           ? installedBinary()
              : options.binary->empty() ? std::nullopt
                                        : options.binary)
    , socketDirectory_(options.socketDirectory.value_or(defaultSocketDirectory())) {}

std::optional<std::string> SystemTmuxRunner::installedBinary() {
    for (const char* candidate : {"/usr/local/bin/tmux", "/usr/bin/tmux"}) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && ::access(candidate, X_OK) == 0)
            return std::string(candidate);
    }
    return std::nullopt;
}

std::string SystemTmuxRunner::defaultSocketDirectory() {
    const char* given = std::getenv("TMUX_TMPDIR");
    std::string base = given != nullptr && given[0] == '/' ? std::string(given) : std::string("/tmp");
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/tmux-" + std::to_string(::getuid());
}

std::vector<std::string> SystemTmuxRunner::sockets() const {
    std::vector<std::string> names;
    if (!binary_)
        return names;
    std::error_code error;
    fs::directory_iterator entries(socketDirectory_, error);
    if (error)
        return names;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (auto& name : names)
        name = socketDirectory_ + "/" + name;
    return names;
}

std::string SystemTmuxRunner::run(const std::string& socket, const std::vector<std::string>& arguments,
                                  const std::optional<std::string>& standardInput) const {
    if (!binary_)
        throw TerminalScriptError::failed("no tmux");
    // "-u": the capture keeps wide characters even when our own locale is not a UTF-8 one.
    std::vector<std::string> all{"-u", "-S", socket};
    all.insert(all.end(), arguments.begin(), arguments.end());
    platform::CommandOutcome outcome =
        standardInput
            ? platform::BoundedCommandProcess::run(*binary_, all, std::nullopt, timeout_, *standardInput)
            : platform::BoundedCommandProcess::run(*binary_, all, std::nullopt, timeout_);
    if (outcome.exitCode < 0)
        throw TerminalScriptError::failed(outcome.standardError);
    if (outcome.exitCode != 0 || outcome.timedOut)
        throw TerminalScriptError::failed(
            "tmux exit " + std::to_string(outcome.timedOut && outcome.exitCode == 0 ? 15 : outcome.exitCode));
    return outcome.standardOutput;
}

} // namespace zentrova::app
