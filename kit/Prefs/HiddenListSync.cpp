// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Prefs/HiddenListSync.hpp"

#include "kit/Prefs/AccountDocument.hpp"
#include "kit/Prefs/HiddenListCodec.hpp"

#include <algorithm>

namespace zentrova::kit {

// The transport is dereferenced in sync without a check, so it must not be null.
HiddenListSync::HiddenListSync(std::shared_ptr<const UsageKeyValueTransport> transport,
                               AccountKeys accountKeys, int maxAttempts)
    : transport_(std::move(transport))
    , keys_(std::move(accountKeys))
    , maxAttempts_(std::max(1, maxAttempts)) {}

// The coroutine reads keys_ and transport_ through this object, so the object must live until the
// awaited work has finished.
platform::Async<HiddenList> HiddenListSync::sync(HiddenList local) const {
    co_return co_await AccountDocument::sync<HiddenList>(
        std::move(local), std::string(HiddenList::kvKey), keys_, *transport_, maxAttempts_,
        HiddenListCodec::formatByte,
        {.decode = HiddenListCodec::parse,
         .encode = HiddenListCodec::encode,
         .merge = [](const HiddenList& mine, const HiddenList& stored) { return mine.merged(stored); }});
}

// Bad base64, a wrong key and bad JSON all give the same empty result; use sync where the reason
// matters.
std::optional<HiddenList> HiddenListSync::decode(std::string_view text) const {
    try {
        return AccountDocument::open(text, keys_, HiddenListCodec::formatByte, HiddenListCodec::parse).value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace zentrova::kit
