// Agent state documents from other computers: a decoded state writes a document that decodes to the
// same state; AgentStateDecodeError is the only failure.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Models/AgentState.hpp"
#include "kit/Models/AgentStateDecodeError.hpp"
#include "platform/Json.hpp"

using namespace zentrova;
using namespace zentrova::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    AgentState state;
    try {
        state = AgentState::decodeText(fuzz::text(data, size));
    } catch (const AgentStateDecodeError&) {
        return 0;
    }
    FUZZ_CHECK(AgentState::decode(state.encode()) == state);
    return 0;
}
