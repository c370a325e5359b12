// Relay answers holding records: session, message and push token pages, and arrays of records that
// are decoded one by one with the bad ones skipped. The project's own errors are the only failures.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Models/Machine.hpp"
#include "kit/Models/MessagePage.hpp"
#include "kit/Models/PageMetadata.hpp"
#include "kit/Models/PushTokenPage.hpp"
#include "kit/Models/RecordDecoder.hpp"
#include "kit/Models/Session.hpp"
#include "kit/Models/SessionMessage.hpp"
#include "kit/Models/SessionPage.hpp"
#include "platform/Json.hpp"

using namespace zentrova;
using namespace zentrova::kit;

namespace {

template <typename F>
void tolerating(F&& decode) {
    try {
        decode();
    } catch (const Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzz::text(data, size);
    tolerating([&] { SessionPage::decode(in); });
    tolerating([&] { MessagePage::decode(in); });
    tolerating([&] { RecordDecoder::decodeSkippingInvalid<Session>(in, "sessions"); });
    tolerating([&] { RecordDecoder::decodeSkippingInvalid<Machine>(in, "machines"); });
    tolerating([&] { RecordDecoder::decodeSkippingInvalid<SessionMessage>(in, "messages"); });
    auto parsed = platform::json::tryParse(in);
    if (!parsed)
        return 0;
    tolerating([&] { parsed->get<SessionPage>(); });
    tolerating([&] { parsed->get<PushTokenPage>(); });
    tolerating([&] { PageMetadata::decode(*parsed); });
    std::vector<std::string> documents;
    if (parsed->is_array())
        for (const auto& element : *parsed)
            documents.push_back(platform::json::writeCompact(element));
    auto sessions = RecordDecoder::decodeArray<Session>(documents);
    FUZZ_CHECK(sessions.size() <= documents.size());
    return 0;
}
