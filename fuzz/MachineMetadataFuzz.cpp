// Machine metadata documents from other computers: an unchanged document encodes back to exactly
// the object it was decoded from, and decodes again to the same fields.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Models/MachineMetadata.hpp"
#include "platform/Json.hpp"

using namespace zentrova;
using namespace zentrova::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::json::tryParse(fuzz::text(data, size));
    if (!parsed)
        return 0;
    try {
        auto metadata = MachineMetadata::decode(*parsed);
        auto encoded = metadata.encode();
        FUZZ_CHECK(encoded == *parsed);
        FUZZ_CHECK(MachineMetadata::decode(encoded) == metadata);
    } catch (const platform::JsonError&) {
        // Not an object, or a field of the wrong kind.
    }
    return 0;
}
