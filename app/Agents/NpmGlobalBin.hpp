#pragma once
// The bin directory of npm's global prefix, read by asking npm, cached for ten minutes per npm.

#include "platform/runtime/Clock.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct NpmGlobalBin {
    using PrefixReader = std::function<std::optional<std::string>(const std::string& npm)>;
    static constexpr std::chrono::seconds lifetime{600};

    /// `npm prefix -g` with npm's own directory first on PATH; an absolute path or nothing.
    static std::optional<std::string> readPrefix(const std::string& npm);
    /// The npm found first in `searching`, asked for its prefix; none when there is no npm.
    static std::optional<std::string>
    directory(const std::vector<std::string>& searching,
              platform::Clock::WallTime now = std::chrono::system_clock::now(),
              const PrefixReader& prefixReader = {});
    static void invalidate();
};

} // namespace zentrova::app
