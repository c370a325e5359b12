#pragma once
// The look of an agent in a live activity, taken from the brand catalogue.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::activity {

struct ActivityAgentBrand {
    static constexpr std::uint32_t genericHex = 0x586474;

    /// The brand whose logo is shown; absent for a blank agent key.
    std::optional<std::string> logoKey{};
    std::uint32_t brandHex = genericHex;
    bool isTemplate = false;
    std::string initial{};

    static ActivityAgentBrand resolve(std::string_view agentKey, std::string_view displayName);
    /// The small logo at a size of 24 points or less when there is one, else the logo.
    static std::optional<std::string> assetName(std::string_view key, double size);

    friend bool operator==(const ActivityAgentBrand&, const ActivityAgentBrand&) = default;
};

} // namespace zentrova::activity
