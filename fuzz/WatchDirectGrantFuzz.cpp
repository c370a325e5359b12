// The grant the phone sends the watch and the keychain keeps. The first byte picks the form: the
// document itself, or the one-entry message that carries it. Whatever reads writes a document that
// reads back the same, its dates within a microsecond (they travel as seconds in a double).

#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"
#include "watchdirect/WatchDirectGrant.hpp"

#include <chrono>

using namespace zentrova;
using namespace zentrova::watchdirect;

namespace {

bool closeInTime(WatchTime a, WatchTime b) {
    const auto apart = a > b ? a - b : b - a;
    return apart <= std::chrono::microseconds(1);
}

void checkRoundTrip(const WatchDirectGrant& grant) {
    const WatchDirectGrant again = WatchDirectGrant::decode(grant.encoded());
    FUZZ_CHECK(again.version == grant.version && again.revoked == grant.revoked);
    FUZZ_CHECK(again.scope == grant.scope && again.token == grant.token);
    FUZZ_CHECK(again.serverURL.has_value() == grant.serverURL.has_value());
    FUZZ_CHECK(!grant.serverURL || again.serverURL->string() == grant.serverURL->string());
    FUZZ_CHECK(again.sessions == grant.sessions);
    FUZZ_CHECK(closeInTime(again.issuedAt, grant.issuedAt));
    FUZZ_CHECK(closeInTime(again.expiresAt, grant.expiresAt));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view document = fuzz::text(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        try {
            checkRoundTrip(WatchDirectGrant::decode(document));
        } catch (const platform::JsonError&) {
        }
        return 0;
    }
    const WatchDirectUserInfo message{
        {std::string(WatchDirectGrant::userInfoKey),
         platform::DefaultsValue(platform::DefaultsValue::Data(data + 1, data + size))}};
    const auto grant = WatchDirectGrant::fromUserInfo(message);
    if (grant) {
        checkRoundTrip(*grant);
        FUZZ_CHECK(WatchDirectGrant::fromUserInfo(grant->userInfo()).has_value());
    }
    return 0;
}
