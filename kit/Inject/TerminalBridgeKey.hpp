#pragma once
// The 32-byte data key of a session this computer serves directly, handed to the phone sealed to the
// account's content key under "terminal.key." + session id. The key travels as standard Base64.

#include "platform/JsonFwd.hpp"
#include "platform/crypto/Bytes.hpp"

namespace zentrova::kit {

struct TerminalBridgeKey {
    int v = 1;
    platform::Bytes key;

    TerminalBridgeKey() = default;
    explicit TerminalBridgeKey(platform::Bytes dataKey)
        : key(std::move(dataKey)) {}

    friend bool operator==(const TerminalBridgeKey&, const TerminalBridgeKey&) = default;
};

void to_json(platform::Json& j, const TerminalBridgeKey& v);
/// Strict: "v" and "key" (standard Base64) are required.
void from_json(const platform::Json& j, TerminalBridgeKey& v);

} // namespace zentrova::kit
