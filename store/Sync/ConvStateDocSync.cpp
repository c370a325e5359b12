/*
 * Binds the conversation-state codec to the generic account-document exchange by handing it
 * callbacks that parse, seal and merge. Both methods open stored values with the same keys, format
 * byte and parser, but sync lets a failure reach its caller while decode turns it into an empty
 * result.
 */
#include "store/Sync/ConvStateDocSync.hpp"

#include "kit/Prefs/AccountDocument.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"

#include <algorithm>

namespace zentrova::store {

ConvStateDocSync::ConvStateDocSync(std::shared_ptr<const kit::UsageKeyValueTransport> transport,
                                   kit::AccountKeys accountKeys, int maxAttempts)
    : transport_(std::move(transport))
    , keys_(std::move(accountKeys))
    , maxAttempts_(std::max(1, maxAttempts)) {}

platform::Async<ConvStateDoc> ConvStateDocSync::sync(ConvStateDoc local) const {
    co_return co_await kit::AccountDocument::sync<ConvStateDoc>(
        std::move(local), std::string(ConvStateDoc::kvKey), keys_, *transport_, maxAttempts_,
        ConvStateDocCodec::formatByte,
        {.decode = [](const platform::Bytes& json) { return ConvStateDocCodec::parse(json); },
         .encode =
             [](const ConvStateDoc& document, platform::ByteView recipient) {
                 // The recipient comes from the exchange, not from keys_, so this callback must
                 // pass it on unchanged.
                 return ConvStateDocCodec::encode(document, recipient);
             },
         .merge = [](const ConvStateDoc& mine, const ConvStateDoc& stored) { return mine.merged(stored); }});
}

std::optional<ConvStateDoc> ConvStateDocSync::decode(std::string_view value) const {
    try {
        return kit::AccountDocument::open(
                   value, keys_, ConvStateDocCodec::formatByte,
                   [](const platform::Bytes& json) { return ConvStateDocCodec::parse(json); })
            .value;
    } catch (const std::exception&) {
        // Covers exceptions derived from std::exception; any other type still leaves the method.
        return std::nullopt;
    }
}

} // namespace zentrova::store
