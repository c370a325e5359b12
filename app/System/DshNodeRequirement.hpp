#pragma once
// The Node.js that dsh's session mirroring and usage collection want (22.15 or newer), read from
// `node --version`, and the advisory shown while an older one is installed.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace zentrova::app {

struct DshNodeRequirement {
    static constexpr std::int64_t minimumMajor = 22;
    static constexpr std::int64_t minimumMinor = 15;
    static constexpr const char* installLine =
        "brew install node@22 && brew link --overwrite --force node@22";

    using Version = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    static std::optional<Version> parse(const std::string& output);
    static std::optional<std::string> notice(const std::optional<std::string>& nodeVersionOutput);
};

} // namespace zentrova::app
