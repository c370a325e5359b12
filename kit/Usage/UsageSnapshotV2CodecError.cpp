/*
 * Builds each codec error through a named factory, as the constructor is private; the message is
 * the name of the case, and just the two unsupported cases carry a detail.
 */
#include "kit/Usage/UsageSnapshotV2CodecError.hpp"

namespace zentrova::kit {

UsageSnapshotV2CodecError::UsageSnapshotV2CodecError(Code c, std::string message)
    : Error(std::move(message))
    , code(c) {}

UsageSnapshotV2CodecError
UsageSnapshotV2CodecError::unsupportedFormat(std::optional<std::uint8_t> firstByte) {
    UsageSnapshotV2CodecError e(Code::unsupportedFormat, "unsupportedFormat");
    e.formatByte = firstByte;
    return e;
}

// The other factories leave schemaVersion at 0, which could also be a version that was read, so
// check the code before using it.
UsageSnapshotV2CodecError UsageSnapshotV2CodecError::unsupportedSchema(std::int64_t version) {
    UsageSnapshotV2CodecError e(Code::unsupportedSchema, "unsupportedSchema");
    e.schemaVersion = version;
    return e;
}

UsageSnapshotV2CodecError UsageSnapshotV2CodecError::invalidBase64() {
    return {Code::invalidBase64, "invalidBase64"};
}

UsageSnapshotV2CodecError UsageSnapshotV2CodecError::tooLarge() {
    return {Code::tooLarge, "tooLarge"};
}

UsageSnapshotV2CodecError UsageSnapshotV2CodecError::corruptPayload() {
    return {Code::corruptPayload, "corruptPayload"};
}

} // namespace zentrova::kit
