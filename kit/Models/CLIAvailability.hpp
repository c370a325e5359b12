#pragma once
// Which agent tools the daemon found on a computer, as its machine metadata lists them.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zentrova::kit {

struct CLIAvailability {
    std::optional<bool> claude;
    std::optional<bool> codex;
    std::optional<bool> openclaw;
    std::optional<bool> opencode;
    std::optional<bool> hermes;
    std::optional<bool> dsh;
    /// Availability of further agents by id.
    std::optional<std::map<std::string, bool>> agents;
    /// Version text of agents by id.
    std::optional<std::map<std::string, std::string>> versions;
    std::optional<std::int64_t> detectedAt;

    friend bool operator==(const CLIAvailability&, const CLIAvailability&) = default;
};

void to_json(platform::Json& j, const CLIAvailability& v);
/// Strict: a value of the wrong kind anywhere, inside the two maps included, throws JsonError.
void from_json(const platform::Json& j, CLIAvailability& v);

} // namespace zentrova::kit
