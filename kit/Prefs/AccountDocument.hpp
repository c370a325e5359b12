#pragma once
// The documents that belong to an account rather than to one device (hidden sessions, read marks,
// conversation state, visibility overrides) live in the relay's key-value store sealed to the
// account's content key: base64 of a format byte and a Box bundle around the document's JSON. `open`
// turns a stored value back into a document and names the key it was sealed to; `sync` merges a
// local document with the stored one and writes the result by compare-and-set.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

template <typename Document>
struct OpenedAccountDocument {
    Document value;
    /// The public key of the key pair that opened the value: a document written back is sealed to it.
    platform::Bytes recipient;
};

struct AccountDocument {
    /// The plaintext of a stored value. Throws UsageSnapshotCodecError (invalidBase64; unsupportedFormat
    /// with the first byte, none for an empty value) and BoxError: a bundle the content key pair does not
    /// authenticate is tried with the upstream pair, and that attempt's failure is the one thrown.
    static OpenedAccountDocument<platform::Bytes> openBytes(std::string_view text, const AccountKeys& keys,
                                                            std::uint8_t formatByte);

    /// `openBytes`, then `decode` of the plaintext (its failure ends the call).
    template <typename Decode>
    static auto open(std::string_view text, const AccountKeys& keys, std::uint8_t formatByte, Decode&& decode)
        -> OpenedAccountDocument<std::invoke_result_t<Decode, const platform::Bytes&>> {
        auto opened = openBytes(text, keys, formatByte);
        return {decode(opened.value), std::move(opened.recipient)};
    }

    template <typename Document>
    struct Codec {
        std::function<Document(const platform::Bytes& plaintext)> decode;
        /// A sealed value with the same format byte, sealed to `recipient`.
        std::function<std::string(const Document& document, platform::ByteView recipient)> encode;
        /// (local, stored) to the merged document; never fails.
        std::function<Document(const Document& local, const Document& stored)> merge;
    };

    /// Reads, merges and writes until a write lands or `maxAttempts` (at least 1) writes met a version
    /// conflict (UsagePublishError). Returns the document the store now holds. A stored value that
    /// does not open ends the call with that failure and is never overwritten; nothing is written when
    /// the stored document already equals the merge. Cancellation is checked around every read.
    template <typename Document>
    static platform::Async<Document> sync(Document local, std::string key, const AccountKeys& keys,
                                          const UsageKeyValueTransport& transport, int maxAttempts,
                                          std::uint8_t formatByte, Codec<Document> codec) {
        const int attempts = std::max(1, maxAttempts);
        std::optional<std::int64_t> conflictVersion;
        for (int attempt = 1;; ++attempt) {
            co_await platform::throwIfCancelled();
            const auto entry = co_await transport.get(key);
            co_await platform::throwIfCancelled();

            Document merged = local;
            platform::Bytes recipient = keys.contentKeyPair().publicKey;
            if (entry) {
                auto stored = open(entry->value, keys, formatByte, codec.decode);
                merged = codec.merge(local, stored.value);
                if (merged == stored.value)
                    co_return merged;
                recipient = std::move(stored.recipient);
            }
            const std::string sealed = codec.encode(merged, recipient);
            const std::int64_t expected = entry ? entry->version : conflictVersion.value_or(-1);
            const auto result = co_await transport.put(key, sealed, expected);
            if (result.isWritten())
                co_return merged;
            if (attempt >= attempts)
                throw UsagePublishError(UsagePublishError::Code::versionConflict);
            conflictVersion = result.current;
        }
    }
};

} // namespace zentrova::kit
