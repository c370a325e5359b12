#pragma once
// Why an inbox document could not be sealed or opened. Failures of the box and of compression are
// not wrapped: they pass through as BoxError and UsageZlibError.

#include "platform/Error.hpp"

#include <cstdint>
#include <optional>

namespace zentrova::kit {

class AgentInboxCodecError : public Error {
public:
    enum class Code { unsupportedFormat, unsupportedSchema, invalidBase64, tooLarge, corruptPayload };

    static AgentInboxCodecError unsupportedFormat(std::optional<std::uint8_t> firstByte);
    static AgentInboxCodecError unsupportedSchema(std::int64_t version);
    static AgentInboxCodecError invalidBase64();
    static AgentInboxCodecError tooLarge();
    static AgentInboxCodecError corruptPayload();

    Code code;
    /// The first decoded byte of `unsupportedFormat`; absent for an empty value.
    std::optional<std::uint8_t> formatByte{};
    /// The schema version of `unsupportedSchema`.
    std::int64_t schemaVersion = 0;

    friend bool operator==(const AgentInboxCodecError& a, const AgentInboxCodecError& b) {
        return a.code == b.code && a.formatByte == b.formatByte && a.schemaVersion == b.schemaVersion;
    }

private:
    AgentInboxCodecError(Code code, const char* message);
};

} // namespace zentrova::kit
