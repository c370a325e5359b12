#pragma once
// The PATH of the user's login shell, read by running that shell, cached for ten minutes.

#include "platform/runtime/Clock.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct LoginShellPath {
    using Reader = std::function<std::optional<std::string>()>;
    static constexpr const char* marker = "__ZENTROVA_PATH__";
    static constexpr std::chrono::seconds lifetime{600};

    /// Runs the user's shell as an interactive login shell printing PATH between two markers; its
    /// standard output, or nothing when it printed nothing.
    static std::optional<std::string> readFromShell();
    /// The directories between the first two markers.
    static std::vector<std::string> parse(const std::string& output);
    /// The cached directories; a probe that yields none keeps the earlier list.
    static std::vector<std::string>
    directories(platform::Clock::WallTime now = std::chrono::system_clock::now(), const Reader& reader = {});
    static void invalidate();
};

} // namespace zentrova::app
