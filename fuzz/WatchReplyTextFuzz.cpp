// An agent's reply, any text, rendered for the watch: the renderer never fails, keeps valid UTF-8
// valid, never shows a code block longer than its cap plus the note that says so, and its plain form
// is the blocks joined.

#include "fuzz/FuzzCheck.hpp"
#include "platform/text/Text.hpp"
#include "watchkit/WatchReplyText.hpp"

#include <algorithm>

using namespace zentrova;
using namespace zentrova::watch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reply = fuzz::text(data, size);
    const auto blocks = WatchReplyText::blocks(reply);
    std::string joined;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& block = blocks[i];
        if (i)
            joined += "\n\n";
        joined += block.content;
        if (block.kind == WatchReplyBlock::Kind::code)
            FUZZ_CHECK(static_cast<std::size_t>(std::count(block.content.begin(), block.content.end(),
                                                           '\n')) <= WatchReplyText::maxCodeLines);
    }
    FUZZ_CHECK(WatchReplyText::plain(reply) == joined);
    if (platform::text::isValidUTF8(reply)) {
        FUZZ_CHECK(platform::text::isValidUTF8(joined));
        for (const auto& block : blocks)
            FUZZ_CHECK(platform::text::isValidUTF8(block.content));
    }
    return 0;
}
