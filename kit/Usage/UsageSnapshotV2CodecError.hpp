#pragma once
// Why a sealed V2 usage value could not be opened. No message text beyond the case's name.

#include "platform/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

class UsageSnapshotV2CodecError : public Error {
public:
    enum class Code { unsupportedFormat, unsupportedSchema, invalidBase64, tooLarge, corruptPayload };

    static UsageSnapshotV2CodecError unsupportedFormat(std::optional<std::uint8_t> firstByte);
    static UsageSnapshotV2CodecError unsupportedSchema(std::int64_t version);
    static UsageSnapshotV2CodecError invalidBase64();
    static UsageSnapshotV2CodecError tooLarge();
    static UsageSnapshotV2CodecError corruptPayload();

    Code code;
    /// The first payload byte of `unsupportedFormat`, absent for an empty payload.
    std::optional<std::uint8_t> formatByte;
    /// The schema version of `unsupportedSchema`.
    std::int64_t schemaVersion = 0;

    friend bool operator==(const UsageSnapshotV2CodecError& a, const UsageSnapshotV2CodecError& b) {
        return a.code == b.code && a.formatByte == b.formatByte && a.schemaVersion == b.schemaVersion;
    }

private:
    UsageSnapshotV2CodecError(Code code, std::string message);
};

} // namespace zentrova::kit
