#pragma once
// Shares the reply read marks among the account's devices: one sealed document under
// "zentrova.reply-read.v1" in the relay's key-value store, merged mark by mark and written by
// compare-and-set, at most four writes per sync.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/ReadMarks/ReplyReadState.hpp"
#include "platform/Error.hpp"
#include "platform/crypto/Bytes.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace zentrova::kit {

class ReplyReadSync {
public:
    /// A document whose content breaks the limits of the marks (more than 512, or an invalid entry).
    class Failure : public Error {
    public:
        enum class Code { invalidState };
        explicit Failure(Code c = Code::invalidState)
            : Error("invalidState")
            , code(c) {}
        Code code;
    };

    static constexpr int maxWrites = 4;

    ReplyReadSync(std::shared_ptr<const UsageKeyValueTransport> transport, AccountKeys accountKeys);

    /// The state a stored value holds. Throws UsageSnapshotCodecError (invalidBase64,
    /// unsupportedFormat, unsupportedSchema), BoxError, JsonError for a missing or mistyped member, and
    /// Failure; a document is taken whole or not at all.
    ReplyReadState decode(std::string_view text) const;
    /// The sealed value of `state` for `recipient`.
    static std::string encode(const ReplyReadState& state, platform::ByteView recipient);

    /// Merges `local` into the shared document and returns what it now holds. An empty `local` only
    /// reads. Throws UsagePublishError after four conflicting writes, the decoding failures above, the
    /// transport's failures and CancellationError; `local` itself never changes.
    platform::Async<ReplyReadState> sync(ReplyReadState local) const;

private:
    std::shared_ptr<const UsageKeyValueTransport> transport_;
    AccountKeys keys_;
};

} // namespace zentrova::kit
