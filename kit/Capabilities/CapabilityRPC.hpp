#pragma once
// The capability calls to a computer: their method names, how a parameter object becomes the text
// that travels, and the check of an answer that carries no data.

#include "platform/JsonFwd.hpp"

#include <string>
#include <string_view>

namespace zentrova::kit {

struct CapabilityRPC {
    static constexpr std::string_view presetList = "preset-list";
    static constexpr std::string_view presetAdd = "preset-add";
    static constexpr std::string_view presetUpdate = "preset-update";
    static constexpr std::string_view presetRemove = "preset-remove";
    static constexpr std::string_view skillList = "skill-list";
    static constexpr std::string_view skillCapabilities = "skill-capabilities";
    static constexpr std::string_view skillImport = "skill-import";
    static constexpr std::string_view skillRemove = "skill-remove";
    static constexpr std::string_view skillSetEnabled = "skill-set-enabled";
    static constexpr std::string_view customAcpList = "custom-acp-list";
    static constexpr std::string_view customAcpAdd = "custom-acp-add";
    static constexpr std::string_view customAcpRemove = "custom-acp-remove";
    static constexpr std::string_view customAcpTest = "custom-acp-test";

    /// Compact JSON with sorted keys and "/" written as "\/"; "{}" for a value that is not an object
    /// or holds something JSON cannot carry (a number that is not finite, text that is not UTF-8).
    static std::string json(const platform::Json& parameters);
    /// Throws CapabilityRPCError when the answer fails the common check.
    static void checkAcknowledgement(std::string_view answer);
};

} // namespace zentrova::kit
