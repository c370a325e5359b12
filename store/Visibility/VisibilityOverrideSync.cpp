/*
 * Ties the override document to the shared account document exchange by supplying its key, format
 * byte and the functions to decode, encode and merge it. The local document is the left side of
 * the merge, so a full tie keeps the local row, while the stored side wins on unknown top-level
 * members.
 */
#include "store/Visibility/VisibilityOverrideSync.hpp"

#include "kit/Prefs/AccountDocument.hpp"
#include "store/Visibility/VisibilityOverrideCodec.hpp"

#include <algorithm>

namespace zentrova::store {

VisibilityOverrideSync::VisibilityOverrideSync(std::shared_ptr<const kit::UsageKeyValueTransport> transport,
                                               kit::AccountKeys accountKeys, int maxAttempts)
    : transport_(std::move(transport))
    , keys_(std::move(accountKeys))
    , maxAttempts_(std::max(1, maxAttempts)) {}

platform::Async<VisibilityOverrideDocument>
VisibilityOverrideSync::sync(VisibilityOverrideDocument local) const {
    // The coroutine reaches the keys and transport through this object, which must therefore
    // outlive the running task.
    co_return co_await kit::AccountDocument::sync<VisibilityOverrideDocument>(
        std::move(local), std::string(VisibilityOverrideDocument::kvKey), keys_, *transport_, maxAttempts_,
        VisibilityOverrideCodec::formatByte,
        {.decode = [](const platform::Bytes& json) { return VisibilityOverrideCodec::parse(json); },
         .encode =
             [](const VisibilityOverrideDocument& document, platform::ByteView recipient) {
                 return VisibilityOverrideCodec::encode(document, recipient);
             },
         .merge = [](const VisibilityOverrideDocument& mine,
                     const VisibilityOverrideDocument& stored) { return mine.merged(stored); }});
}

std::optional<VisibilityOverrideDocument> VisibilityOverrideSync::decode(std::string_view value) const {
    // Each standard exception ends as nothing, such as the one parse() throws for version 0, so
    // callers cannot tell the causes apart.
    try {
        return kit::AccountDocument::open(
                   value, keys_, VisibilityOverrideCodec::formatByte,
                   [](const platform::Bytes& json) { return VisibilityOverrideCodec::parse(json); })
            .value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace zentrova::store
