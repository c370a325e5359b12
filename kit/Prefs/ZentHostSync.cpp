// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Prefs/ZentHostSync.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Prefs/AccountDocument.hpp"
#include "platform/runtime/Cancellation.hpp"

namespace zentrova::kit {

namespace {

const char* describe(ZentHostSync::Failure::Code code) {
    switch (code) {
    case ZentHostSync::Failure::Code::unsupportedSchema:
        return "unsupportedSchema";
    case ZentHostSync::Failure::Code::conflictLimit:
        return "conflictLimit";
    }
    return "unknown";
}

/// The document to write for `update` over what is stored; nothing when the stored one stays.
std::optional<ZentHostDocument> decide(const std::optional<ZentHostUpdate>& update,
                                       const std::optional<ZentHostDocument>& stored) {
    // Without an update the call is a plain read: sync returns what it found and never reaches
    // put.
    if (!update)
        return std::nullopt;
    ZentHostDocument wanted(update->machineID);
    if (update->kind == ZentHostUpdate::Kind::initial)
        return stored ? std::nullopt : std::optional(std::move(wanted));
    // An empty store never equals a document, so a selection without a machine is still written
    // when nothing is stored. With m1 stored, selecting m1 again writes nothing.
    return stored == wanted ? std::nullopt : std::optional(std::move(wanted));
}

} // namespace

ZentHostSync::Failure::Failure(Code c)
    : Error(describe(c))
    , code(c) {}

ZentHostSync::ZentHostSync(std::shared_ptr<const UsageKeyValueTransport> transport, AccountKeys accountKeys)
    : transport_(std::move(transport))
    , keys_(std::move(accountKeys)) {}

std::string ZentHostSync::encode(const ZentHostDocument& document, platform::ByteView recipient) {
    const std::string text = document.json();
    // The format byte stays in clear ahead of the encrypted bundle, and sync passes the same
    // constant to AccountDocument::open when it reads a value back.
    platform::Bytes payload{formatByte};
    const platform::Bytes bundle = Box::encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), recipient);
    payload.insert(payload.end(), bundle.begin(), bundle.end());
    return Base64Coding::encode(payload);
}

ZentHostDocument ZentHostSync::parse(platform::ByteView json) {
    ZentHostDocument document =
        ZentHostDocument::fromJSON(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
    if (document.v != ZentHostDocument::schemaVersion)
        throw Failure(Failure::Code::unsupportedSchema);
    return document;
}

// The coroutine reaches transport_ and keys_ through this, so the object must outlive the running
// call. The update is taken by value and lives in the coroutine frame.
platform::Async<ZentHostDocument> ZentHostSync::sync(std::optional<ZentHostUpdate> update) const {
    const std::string key(ZentHostDocument::kvKey);
    std::optional<std::int64_t> conflictVersion;
    for (int write = 1;; ++write) {
        co_await platform::throwIfCancelled();
        const auto entry = co_await transport_->get(key);
        co_await platform::throwIfCancelled();

        std::optional<ZentHostDocument> stored;
        // The account's own public key serves only for a first write; once a stored value has been
        // opened, the rewrite is sealed for the recipient that opening reported.
        platform::Bytes recipient = keys_.contentKeyPair().publicKey;
        if (entry) {
            auto opened = AccountDocument::open(entry->value, keys_, formatByte, parse);
            stored = std::move(opened.value);
            recipient = std::move(opened.recipient);
        }
        auto next = decide(update, stored);
        if (!next)
            co_return stored.value_or(ZentHostDocument());

        const std::string sealed = encode(*next, recipient);
        // The version just read wins. If the first pass finds nothing it expects -1; should that
        // put conflict with current version 5 and the next read again find nothing, the second put
        // expects 5.
        const std::int64_t expected = entry ? entry->version : conflictVersion.value_or(-1);
        const auto result = co_await transport_->put(key, sealed, expected);
        if (result.isWritten())
            co_return std::move(*next);
        // A conflict on writes 1 and 2 loops back to a fresh read and decision, so an initial
        // update may then yield to a document stored meanwhile. The third conflict throws without
        // another read.
        if (write >= maxWrites)
            throw Failure(Failure::Code::conflictLimit);
        conflictVersion = result.current;
    }
}

} // namespace zentrova::kit
