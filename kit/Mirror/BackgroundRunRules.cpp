/*
 * Looks for signs that an agent run is a background run and answers with a reason code, or nothing
 * when no sign is found. Command lines and environments are cut into words at white space and
 * examined word by word, with separate rules for each agent. `reason` combines those two sources,
 * while the directory and turn count checks stand alone and are called separately.
 */
#include "kit/Mirror/BackgroundRunRules.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

std::vector<std::string> words(std::string_view line) {
    return text::split(line, text::isWhiteSpace);
}

bool hasFlag(const std::vector<std::string>& tokens, std::string_view flag) {
    // The "=" keeps longer flags out: "--print=x" counts as "--print", "--printer" does not.
    std::string withValue = std::string(flag) + "=";
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](const std::string& t) { return t == flag || text::startsWith(t, withValue); });
}

/// The first token after the program that is not a flag; flag values count as positional.
std::optional<std::string> subcommand(const std::vector<std::string>& tokens) {
    // Starts at 1 because token 0 is the program itself: "codex --json exec" gives "exec".
    for (std::size_t i = 1; i < tokens.size(); ++i)
        if (!text::startsWith(tokens[i], "-"))
            return tokens[i];
    return std::nullopt;
}

std::optional<std::string> reasonIf(bool condition, std::string_view code) {
    return condition ? std::optional<std::string>(code) : std::nullopt;
}

} // namespace

std::optional<std::string> BackgroundRunRules::reasonFromEnvironment(std::string_view environment) {
    static constexpr std::array<std::string_view, 4> trueValues = {"1", "true", "yes", "on"};
    for (const auto& token : words(environment)) {
        // The prefix must open the word, so a variable whose name merely ends the same way is not
        // taken for the marker.
        if (!text::startsWith(token, markerPrefix))
            continue;
        std::string value = text::lowercased(std::string_view(token).substr(markerPrefix.size()));
        // A value such as "0" does not end the search; a later marker with a true value still
        // counts. Values are compared in lower case, so "TRUE" is accepted.
        if (std::find(trueValues.begin(), trueValues.end(), value) != trueValues.end())
            return std::string(envMarker);
    }
    return std::nullopt;
}

std::optional<std::string> BackgroundRunRules::reasonFromCommand(std::string_view agent,
                                                                 std::string_view command) {
    auto tokens = words(command);
    if (agent == "dsh") {
        // Only the first "--profile" counts.
        auto profile = std::find(tokens.begin(), tokens.end(), "--profile");
        // The end check comes before the read, since "--profile" may be the last word.
        if (profile != tokens.end() && profile + 1 != tokens.end() && *(profile + 1) == "headless")
            return std::string(headlessProfile);
        // Reached also when the separate form names another profile, so "--profile work
        // --profile=headless" is still headless.
        return reasonIf(std::find(tokens.begin(), tokens.end(), "--profile=headless") != tokens.end(),
                        headlessProfile);
    }
    if (agent == "claude")
        return reasonIf(hasFlag(tokens, "-p") || hasFlag(tokens, "--print"), printMode);
    if (agent == "codex") {
        auto sub = subcommand(tokens);
        // `sub` is empty when only flags follow the program, hence the test before it is read.
        return reasonIf(sub && (*sub == "exec" || *sub == "e"), execMode);
    }
    if (agent == "opencode")
        return reasonIf(subcommand(tokens) == "run", execMode);
    if (agent == "gemini")
        return reasonIf(hasFlag(tokens, "-p") || hasFlag(tokens, "--prompt"), printMode);
    if (agent == "kimi")
        return reasonIf(hasFlag(tokens, "--print"), printMode);
    return std::nullopt;
}

std::optional<std::string> BackgroundRunRules::reason(std::string_view agent, std::string_view command,
                                                      const std::optional<std::string>& environment) {
    // An environment without a true marker does not settle the question; the command is then
    // examined as if none had been given.
    if (environment)
        if (auto found = reasonFromEnvironment(*environment))
            return found;
    return reasonFromCommand(agent, command);
}

std::optional<std::string> BackgroundRunRules::reasonFromDirectory(const std::optional<std::string>& path) {
    if (!path || path->empty())
        return std::nullopt;
    // The prefixes end with "/": a path is inside when it starts with one, or is the folder itself.
    for (const auto& prefix : domain::FileLocationGuard::temporaryPrefixes()) {
        // With the prefix "/tmp/", the folder is "/tmp": both "/tmp" and "/tmp/x" match,
        // "/tmpfiles" does not. The size check keeps a lone "/" from becoming empty.
        std::string_view folder(prefix);
        if (folder.size() > 1 && folder.back() == '/')
            folder.remove_suffix(1);
        if (*path == folder || text::startsWith(*path, prefix))
            return std::string(tempDir);
    }
    return std::nullopt;
}

std::optional<std::string> BackgroundRunRules::singleRunReason(std::string_view agent, std::int64_t turns,
                                                               bool ended) {
    // The run must have ended, because a session still open after one turn may get a second.
    return reasonIf(agent == "dsh" && ended && turns == 1, singleRun);
}

} // namespace zentrova::kit
