// Answers of the always-on assistant on another computer: every input goes through the reply envelope
// into every result type. Nothing but the client's own error may leave the envelope, and a value that
// reads and has a written form reads back equal from what it writes.

#include "domain/Zent/ZentAutonomy.hpp"
#include "domain/Zent/ZentMachineState.hpp"
#include "domain/Zent/ZentSession.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"
#include "zent/ZentClient.hpp"
#include "zent/ZentCron.hpp"
#include "zent/ZentDisplay.hpp"
#include "zent/ZentIdentity.hpp"
#include "zent/ZentModel.hpp"
#include "zent/ZentSettings.hpp"
#include "zent/ZentStatus.hpp"

using namespace zentrova;
using namespace zentrova::domain;
using namespace zentrova::zent;

namespace {

template <typename T>
void readOnly(std::string_view text) {
    try {
        (void)ZentClient::decode<T>(text);
    } catch (const ZentClientError&) {
    }
}

template <typename T>
void writable(std::string_view text) {
    try {
        T value = ZentClient::decode<T>(text);
        FUZZ_CHECK(T::decode(value.encode()) == value);
    } catch (const ZentClientError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::text(data, size);
    writable<ZentStatus>(text);
    readOnly<ZentEnableResult>(text);
    readOnly<ZentDisableResult>(text);
    writable<ZentModelInfo>(text);
    writable<ZentModelList>(text);
    writable<ZentModelSetResult>(text);
    writable<ZentSessionListResult>(text);
    writable<ZentSessionCreateResult>(text);
    writable<ZentSessionRenameResult>(text);
    writable<ZentSessionDeleteResult>(text);
    writable<ZentSessionOpenResult>(text);
    writable<ZentSearchResult>(text);
    writable<ZentActivityListResult>(text);
    writable<ZentCronListResult>(text);
    writable<ZentCronJobResult>(text);
    writable<ZentCronDeleteResult>(text);
    readOnly<ZentDisplayStatus>(text);
    readOnly<ZentDisplayThumbnail>(text);
    writable<ZentAutonomyGetData>(text);
    writable<ZentAutonomySetData>(text);
    readOnly<ZentNotifyState>(text);
    writable<ZentApprovalsInfo>(text);
    writable<ZentIdentityContent>(text);
    writable<ZentIdentityWrite>(text);
    // The published machine state is read without an envelope, from the daemon state's "zent" member.
    if (auto parsed = platform::json::tryParse(text)) {
        try {
            auto state = ZentMachineState::decode(*parsed);
            auto again = ZentMachineState::decode(state.encode());
            FUZZ_CHECK(again == state);
            FUZZ_CHECK(again.hash() == state.hash());
        } catch (const platform::JsonError&) {
        }
    }
    return 0;
}
