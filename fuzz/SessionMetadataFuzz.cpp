// Session metadata documents from other computers: decoding keeps the document it came from, so an
// unchanged document encodes back to exactly that object, and decodes again to the same fields.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Models/SessionMetadata.hpp"
#include "platform/Json.hpp"

using namespace zentrova;
using namespace zentrova::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::json::tryParse(fuzz::text(data, size));
    if (!parsed)
        return 0;
    try {
        auto metadata = SessionMetadata::decode(*parsed);
        auto encoded = metadata.encode();
        FUZZ_CHECK(encoded == *parsed);
        FUZZ_CHECK(SessionMetadata::decode(encoded) == metadata);
    } catch (const platform::JsonError&) {
        FUZZ_CHECK(!parsed->is_object());
    }
    return 0;
}
