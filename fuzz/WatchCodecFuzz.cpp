// Documents the watch sends and reads back, and the phone's stored outbox and ledger. The first byte
// picks the document; whatever decodes encodes to bytes that decode to the same document. Dates read
// as the watch writes them.

#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"
#include "watchkit/WatchCodec.hpp"
#include "watchkit/WatchCommandLedger.hpp"
#include "watchkit/WatchDate.hpp"
#include "watchkit/WatchOutbox.hpp"

using namespace zentrova;
using namespace zentrova::watch;

namespace {

template <typename Decode>
void roundTrip(const WatchBytes& bytes, Decode&& decode) {
    try {
        auto document = decode(bytes);
        FUZZ_CHECK(decode(WatchCodec::encode(document)) == document);
    } catch (const Error&) {
    }
}

template <typename Document>
void storedRoundTrip(std::string_view text) {
    try {
        const auto document = Document::decode(platform::json::parse(text));
        FUZZ_CHECK(Document::decode(platform::json::parse(platform::json::writeCompact(document.encode()))) ==
                   document);
    } catch (const Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const WatchBytes bytes(data + 1, data + size);
    const auto rest = fuzz::text(data + 1, size - 1);
    switch (data[0] % 8) {
    case 0:
        roundTrip(bytes, WatchCodec::decodeSnapshot);
        break;
    case 1:
        roundTrip(bytes, WatchCodec::decodeCommand);
        break;
    case 2:
        roundTrip(bytes, WatchCodec::decodeAck);
        break;
    case 3:
        roundTrip(bytes, WatchCodec::decodeGlance);
        break;
    case 4:
        roundTrip(bytes, WatchCodec::decodeReply);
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
