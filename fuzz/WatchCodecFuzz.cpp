// Documents the watch sends and reads back, and the phone's stored outbox and ledger. The first byte
// picks the document; whatever decodes encodes to bytes that decode to the same document. Dates read
// as the watch writes them, and a decoded date is weighed against the watch's clock without wrapping around.

#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"
#include "watchkit/WatchCodec.hpp"
#include "watchkit/WatchCommandLedger.hpp"
#include "watchkit/WatchDate.hpp"
#include "watchkit/WatchFinishedCard.hpp"
#include "watchkit/WatchOutbox.hpp"

#include <optional>

using namespace zentrova;
using namespace zentrova::watch;

namespace {

/// Any readable date lies within the clock's reach of this one; ages are taken from it.
const WatchTime fuzzNow{std::chrono::seconds(1'777'624'200)};

template <typename Decode, typename Use>
void roundTrip(const WatchBytes& bytes, Decode&& decode, Use&& use) {
    try {
        auto document = decode(bytes);
        FUZZ_CHECK(decode(WatchCodec::encode(document)) == document);
        use(document);
    } catch (const Error&) {
    }
}

constexpr auto noUse = [](const auto&) {};

template <typename Document>
void storedRoundTrip(std::string_view text) {
    // The stored text's quick path reads what the tree reads, or fails where the tree fails.
    std::optional<Document> viaTree;
    try {
        viaTree = Document::decode(platform::json::parse(text));
    } catch (const Error&) {
    }
    std::optional<Document> viaText;
    try {
        viaText = Document::decodeText(text);
    } catch (const Error&) {
    }
    FUZZ_CHECK(viaTree == viaText);
    if (!viaTree)
        return;
    const auto written = viaTree->encodeText();
    FUZZ_CHECK(written == platform::json::writeCompact(viaTree->encode()));
    FUZZ_CHECK(Document::decodeText(written) == *viaTree);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const WatchBytes bytes(data + 1, data + size);
    const auto rest = fuzz::text(data + 1, size - 1);
    switch (data[0] % 8) {
    case 0:
        roundTrip(bytes, WatchCodec::decodeSnapshot, [](const WatchSnapshot& snapshot) {
            (void)WatchFinishedCard::visible(snapshot.approvals, snapshot.sessions, {}, fuzzNow);
            (void)WatchFinishedCard::nextExpiry(snapshot.approvals);
            (void)WatchFreshness::evaluate(snapshot.generatedAt, fuzzNow);
        });
        break;
    case 1:
        roundTrip(bytes, WatchCodec::decodeCommand,
                  [](const WatchCommand& command) { (void)command.isExpired(fuzzNow); });
        break;
    case 2:
        roundTrip(bytes, WatchCodec::decodeAck, noUse);
        break;
    case 3:
        roundTrip(bytes, WatchCodec::decodeGlance, [](const WatchGlance& glance) {
            (void)WatchFreshness::evaluate(glance.generatedAt, fuzzNow);
        });
        break;
    case 4:
        roundTrip(bytes, WatchCodec::decodeReply, noUse);
        break;
    case 5: {
        auto time = WatchDate::parse(rest);
        if (time)
            FUZZ_CHECK(WatchDate::parse(WatchDate::format(*time)) == WatchDate::wholeSeconds(*time));
        break;
    }
    case 6:
        storedRoundTrip<WatchOutbox>(rest);
        break;
    default:
        storedRoundTrip<WatchCommandLedger>(rest);
        break;
    }
    return 0;
}
