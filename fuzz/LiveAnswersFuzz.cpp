// The assistant's answers to the live calls and the desk state document: every input goes through
// the answer envelope as an open and a release answer, and as a desk state. Only the client's and
// the JSON layer's own errors may leave, and a desk state that reads writes back equal.

#include "domain/Zent/ZentDeskState.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"
#include "zent/ZentClient.hpp"
#include "zentlive/LiveOpen.hpp"

using namespace zentrova;
using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;

namespace {

template <typename T>
void liveAnswer(std::string_view bytes) {
    try {
        (void)ZentClient::decode<T>(bytes);
    } catch (const ZentClientError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    liveAnswer<LiveOpenResult>(text);
    liveAnswer<LiveReleaseResult>(text);
    if (auto parsed = platform::json::tryParse(text)) {
        try {
            auto state = ZentDeskState::decode(*parsed);
            FUZZ_CHECK(ZentDeskState::decode(state.encode()) == state);
            FUZZ_CHECK(state.canForceRelease() == (state.holder == "human" && !state.stream));
            auto paused = LivePausedAgents::during(state.assistant, state.sharedWith, state.paused.agents);
            FUZZ_CHECK(!paused || paused->count() == state.paused.agents);
        } catch (const platform::JsonError&) {
        }
    }
    return 0;
}
