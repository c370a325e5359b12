// Documents the watch sends and reads back. The first byte picks the document; whatever decodes
// encodes to bytes that decode to the same document. Dates read as the watch writes them.

#include "fuzz/FuzzCheck.hpp"
#include "watchkit/WatchCodec.hpp"
#include "watchkit/WatchDate.hpp"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const WatchBytes bytes(data + 1, data + size);
    switch (data[0] % 6) {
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
    default: {
        auto time = WatchDate::parse(fuzz::text(data + 1, size - 1));
        if (time)
            FUZZ_CHECK(WatchDate::parse(WatchDate::format(*time)) == WatchDate::wholeSeconds(*time));
        break;
    }
    }
    return 0;
}
