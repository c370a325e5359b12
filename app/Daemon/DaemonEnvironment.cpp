/*
 * Strips session variables from environments using two sets of names, the larger containing the
 * smaller. sanitized() drops the larger set from a copy and leaves its input alone, whereas
 * scrubInheritedClaudeSessionMarkers() unsets the smaller set in the running process itself.
 * processEnvironment() turns the process's variables into the map type that sanitized() takes.
 */
#include "app/Daemon/DaemonEnvironment.hpp"

#include <cstdlib>
#include <unistd.h>

// The POSIX array of "NAME=value" strings, ended by a null pointer. Programs declare it
// themselves, at global scope so that it names the C library's variable.
extern char** environ;

namespace zentrova::app {

const std::set<std::string>& DaemonEnvironment::inheritedClaudeSessionKeys() {
    static const std::set<std::string> keys{
        "CLAUDECODE",
        "CLAUDE_CODE_CHILD_SESSION",
        "CLAUDE_CODE_SESSION_ID",
        "CLAUDE_CODE_SESSION_ATTENDED",
        "CLAUDE_CODE_MESSAGING_SOCKET",
        "CLAUDE_CODE_MESSAGING_TOKEN",
        "CLAUDE_PID",
    };
    return keys;
}

const std::set<std::string>& DaemonEnvironment::sessionScopedKeys() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> all{
            "ZENTROVA_RECONNECT_SESSION_ID",
            "ZENTROVA_RECONNECT_ENCRYPTION_KEY",
            "ZENTROVA_RECONNECT_ENCRYPTION_VARIANT",
            "ZENTROVA_RECONNECT_SEQ",
            "ZENTROVA_RECONNECT_METADATA_VERSION",
            "ZENTROVA_RECONNECT_AGENT_STATE_VERSION",
            "ZENTROVA_FORKED_FROM_SESSION_ID",
            "ZENTROVA_FORKED_FROM_MESSAGE_ID",
            "ZENTROVA_FORK_CLAUDE_SESSION_ID",
            "ZENTROVA_FORK_CODEX_THREAD_ID",
            "ZENTROVA_SIDE_CHAT",
            "CODEX_THREAD_ID",
        };
        // Merging the inherited markers in keeps the two sets in step: a key added there is also
        // removed by sanitized().
        all.insert(inheritedClaudeSessionKeys().begin(), inheritedClaudeSessionKeys().end());
        return all;
    }();
    return keys;
}

DaemonEnvironment::Environment DaemonEnvironment::sanitized(const Environment& environment) {
    Environment out = environment;
    for (const auto& key : sessionScopedKeys())
        out.erase(key);
    // Assignment replaces a value copied from the input, so the result is "0" whatever was set
    // before.
    out["ZENTROVA_BOOT_AGENT"] = "0";
    out["ZENTROVA_EXPERIMENTAL"] = "0";
    return out;
}

std::vector<std::string> DaemonEnvironment::scrubInheritedClaudeSessionMarkers() {
    std::vector<std::string> removed;
    // A variable set to an empty value still counts as set. No other thread may read or change the
    // environment during the removal, since unsetenv is not thread-safe.
    for (const auto& key : inheritedClaudeSessionKeys()) // a std::set iterates in ascending order
        if (std::getenv(key.c_str()) != nullptr)
            removed.push_back(key);
    for (const auto& key : removed)
        ::unsetenv(key.c_str());
    return removed;
}

DaemonEnvironment::Environment DaemonEnvironment::processEnvironment() {
    Environment out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives "A" and "b=c"; entries without a name
        // are skipped. If a name occurs twice, emplace keeps the first.
        auto equals = text.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        out.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return out;
}

} // namespace zentrova::app
