// What the desk's server sends, in pieces of every size: the client either parses it or fails with
// its own error, never allocates beyond the framebuffer it announced, and stays failed afterwards.

#include "fuzz/FuzzCheck.hpp"
#include "zentlive/RFBClient.hpp"

using namespace zentrova::zentlive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the piece size, so the same stream is also parsed across piece borders.
    const std::size_t pieceSize = std::size_t{data[0]} * 64 + 1;
    RFBClient client([] { return std::uint64_t{0}; });
    std::size_t at = 1;
    try {
        while (at < size) {
            const std::size_t n = std::min(pieceSize, size - at);
            client.feed({data + at, n});
            client.drainOutput();
            at += n;
        }
    } catch (const RFBClient::ClientError&) {
        FUZZ_CHECK(client.phase() == RFBClient::Phase::failed);
        try {
            client.feed({data, 1});
            FUZZ_CHECK(false);
        } catch (const RFBClient::ClientError& e) {
            FUZZ_CHECK(e.text == "client failed");
        }
    }
    if (client.framebuffer() && client.server()) {
        FUZZ_CHECK(client.framebuffer()->width() == client.server()->width);
        FUZZ_CHECK(client.framebuffer()->height() == client.server()->height);
    }
    return 0;
}
