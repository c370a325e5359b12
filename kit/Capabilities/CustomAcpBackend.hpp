#pragma once
// A custom agent registered on a computer: any program that speaks ACP over its standard input and
// output, with the capabilities it declared when last tested.

#include "kit/Capabilities/CapabilityChip.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct CustomAcpBackend {
    std::string id;
    std::string name;
    /// "command", else "resolvedCommand"; empty when neither has a value.
    std::string command;
    std::vector<std::string> args;
    /// When the last successful test happened, as the computer sends it.
    std::optional<std::int64_t> verifiedAt;
    std::vector<CapabilityChip> chips;

    bool isVerified() const { return verifiedAt.has_value(); }
    /// Nothing without a usable "id" and "name".
    static std::optional<CustomAcpBackend> parse(const platform::Json& object);
    friend bool operator==(const CustomAcpBackend&, const CustomAcpBackend&) = default;
};

} // namespace zentrova::kit
