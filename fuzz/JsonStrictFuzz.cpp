// The JSON reader: every failure is a JsonError, both entry points agree, and what the writers
// produce reads back as the same value.

#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"

using namespace zentrova::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = zentrova::fuzz::text(data, size);
    auto tried = json::tryParse(in);
    std::optional<Json> parsed;
    try {
        parsed = json::parse(in);
    } catch (const JsonError&) {
    }
    FUZZ_CHECK(tried.has_value() == parsed.has_value());
    if (!parsed)
        return 0;
    FUZZ_CHECK(*tried == *parsed);
    FUZZ_CHECK(json::parse(json::writeCompact(*parsed)) == *parsed);
    FUZZ_CHECK(json::parse(json::writeCompact(*parsed, SlashEscaping::escaped)) == *parsed);
    FUZZ_CHECK(json::parse(json::writePretty(*parsed)) == *parsed);
    return 0;
}
