#pragma once
// Reads the assistant host document and applies an update to it by compare-and-set. There is no merge:
// the kind of update decides, and each conflict re-reads and decides again, at most three writes.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Prefs/ZentHostDocument.hpp"
#include "kit/Prefs/ZentHostUpdate.hpp"
#include "platform/Error.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {

class ZentHostSync {
public:
    class Failure : public Error {
    public:
        enum class Code {
            /// The stored document's "v" is not 1.
            unsupportedSchema,
            /// The third write of one call met a version conflict.
            conflictLimit,
        };
        explicit Failure(Code c);
        Code code;
    };

    static constexpr int maxWrites = 3;
    static constexpr std::uint8_t formatByte = 1;

    ZentHostSync(std::shared_ptr<const UsageKeyValueTransport> transport, AccountKeys accountKeys);

    /// The document now in force. Without an update it only reads (no host when nothing is stored); an
    /// initial update is written only while nothing is stored; a selection is written unless the store
    /// already holds it. Throws the opening failures of a stored value (UsageSnapshotCodecError,
    /// BoxError, JsonError, Failure::unsupportedSchema; the value is then never overwritten),
    /// Failure::conflictLimit, the transport's failures and CancellationError.
    platform::Async<ZentHostDocument> sync(std::optional<ZentHostUpdate> update) const;

    /// The sealed value of `document` for `recipient`.
    static std::string encode(const ZentHostDocument& document, platform::ByteView recipient);
    /// The document of its JSON bytes; throws JsonError and Failure::unsupportedSchema.
    static ZentHostDocument parse(platform::ByteView json);

private:
    std::shared_ptr<const UsageKeyValueTransport> transport_;
    AccountKeys keys_;
};

} // namespace zentrova::kit
