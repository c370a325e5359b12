// The usage alert state as the earlier application stored it, read once by the preferences import.
// A state that reads writes JSON that reads back with the same keys, levels and cost keys, and with
// each date within a microsecond (dates travel as floating seconds since 2001).

#include "fuzz/FuzzCheck.hpp"
#include "kit/Usage/UsageAlertState.hpp"
#include "platform/Json.hpp"

#include <chrono>

using namespace zentrova;
using namespace zentrova::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::json::tryParse(fuzz::text(data, size));
    if (!parsed)
        return 0;
    UsageAlertState state;
    try {
        state = UsageAlertState::decode(*parsed);
    } catch (const Error&) {
        return 0;
    }
    const auto again =
        UsageAlertState::decode(platform::json::parse(platform::json::writeCompact(state.encode())));
    FUZZ_CHECK(again.quotaHighest == state.quotaHighest);
    FUZZ_CHECK(again.costKeys == state.costKeys);
    FUZZ_CHECK(again.quotaExpiry.size() == state.quotaExpiry.size());
    for (const auto& [identity, date] : state.quotaExpiry) {
        auto found = again.quotaExpiry.find(identity);
        FUZZ_CHECK(found != again.quotaExpiry.end());
        FUZZ_CHECK(std::chrono::abs(found->second - date) <= std::chrono::microseconds(1));
    }
    return 0;
}
