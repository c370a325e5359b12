// The inject channel's keys and its two sealing families, with the capability and bridge key.

#include "kit/Inject/TerminalInjectCodec.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Inject/TerminalBridgeKey.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectCapability.hpp"
#include "kit/Inject/TerminalInjectCodecError.hpp"
#include "kit/Inject/TerminalInjectInbox.hpp"
#include "kit/Inject/TerminalMirrorNotifyState.hpp"
#include "kit/Inject/TerminalOpenSessions.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
using CodecCode = TerminalInjectCodecError::Code;

namespace {

const DataKeySessionEncryptor sessionKey(Bytes(32, 7));
const BoxKeyPair account = Box::keyPair(Bytes(32, 1));
const BoxKeyPair otherAccount = Box::keyPair(Bytes(32, 2));

std::optional<CodecCode> codecFailure(const std::function<void()>& open) {
    try {
        open();
    } catch (const TerminalInjectCodecError& e) {
        return e.code;
    }
    return std::nullopt;
}

} // namespace

TEST(TerminalInjectCodecTest, KeysAreThePrefixAndTheIdWithNothingBetween) {
    EXPECT_EQ(TerminalInject::inboxKey("s1"), "terminal.in.s1");
    EXPECT_EQ(TerminalInject::statusKey("s1"), "terminal.st.s1");
    EXPECT_EQ(TerminalInject::capabilityKey("m1"), "terminal.cap.m1");
    EXPECT_EQ(TerminalInject::bridgeKey("s1"), "terminal.key.s1");
    EXPECT_EQ(TerminalOpen::key("m1"), "terminal.open.m1");
    EXPECT_EQ(TerminalNotify::key("m1"), "terminal.notify.m1");

    EXPECT_EQ(TerminalInject::sessionIdFromInboxKey("terminal.in.abc"), "abc");
    EXPECT_EQ(TerminalInject::sessionIdFromInboxKey("terminal.in."), "");
    EXPECT_EQ(TerminalInject::sessionIdFromInboxKey("terminal.st.abc"), std::nullopt);
    EXPECT_EQ(TerminalInject::sessionIdFromStatusKey("terminal.st.abc"), "abc");
    EXPECT_EQ(TerminalInject::sessionIdFromStatusKey("terminal.in.abc"), std::nullopt);
}

TEST(TerminalInjectCodecTest, MillisecondsAreTruncatedTowardZero) {
    using namespace std::chrono;
    EXPECT_EQ(TerminalInject::nowMilliseconds(system_clock::time_point(microseconds(1'999'900))), 1999);
    EXPECT_EQ(TerminalInject::nowMilliseconds(system_clock::time_point(microseconds(-1'999'900))), -1999);
}

TEST(TerminalInjectCodecTest, SessionDocumentsAreSortedCompactJsonWithPlainSlashes) {
    TerminalInjectInbox inbox(5, {}, std::vector<std::string>{"src/a.txt"});
    auto sealed = TerminalInjectCodec::seal(inbox, sessionKey);
    auto plain = sessionKey.decrypt(TerminalInjectCodec::decodeBase64(sealed));
    EXPECT_EQ(std::string(plain.begin(), plain.end()),
              R"({"requests":[],"v":1,"watchAt":5,"watchPaths":["src/a.txt"]})");
    EXPECT_EQ(TerminalInjectCodec::openInbox(sealed, sessionKey), inbox);
    EXPECT_EQ(sealed.find('\n'), std::string::npos);
}

TEST(TerminalInjectCodecTest, AccountDocumentsRoundTripAndEverySealIsFresh) {
    TerminalInjectCapability capability(true, 42, false, true, true, true, true, true, true);
    auto first = TerminalInjectCodec::sealCapability(capability, account.publicKey);
    auto second = TerminalInjectCodec::sealCapability(capability, account.publicKey);
    EXPECT_NE(first, second);
    EXPECT_EQ(TerminalInjectCodec::openCapability(first, account.secretKey), capability);
    EXPECT_EQ(TerminalInjectCodec::openCapability(second, account.secretKey), capability);
    EXPECT_EQ(TerminalInjectCodec::decodeBase64(first)[0], 0x01);

    TerminalBridgeKey key(Bytes(32, 9));
    EXPECT_EQ(TerminalInjectCodec::openBridgeKey(TerminalInjectCodec::sealBridgeKey(key, account.publicKey),
                                                 account.secretKey),
              key);
    TerminalOpenSessions open({{"s1", true, true, TerminalOpenState::busy, 7}}, 8);
    EXPECT_EQ(TerminalInjectCodec::openOpenSessions(
                  TerminalInjectCodec::sealOpenSessions(open, account.publicKey), account.secretKey),
              open);
    TerminalMirrorNotifyState notify(false, true, 9);
    EXPECT_EQ(TerminalInjectCodec::openNotifyState(
                  TerminalInjectCodec::sealNotifyState(notify, account.publicKey), account.secretKey),
              notify);

    EXPECT_THROW(TerminalInjectCodec::openCapability(first, otherAccount.secretKey), BoxError);
}

TEST(TerminalInjectCodecTest, DamagedValuesFailBeforeDecryption) {
    auto good = TerminalInjectCodec::seal(TerminalInjectInbox(), sessionKey);
    struct Case {
        std::string value;
        CodecCode code;
    };
    const Case cases[] = {
        {"%%%", CodecCode::invalidBase64},
        {good.substr(0, 8) + "\n" + good.substr(8), CodecCode::invalidBase64},
        {good + " ", CodecCode::invalidBase64},
        {good.substr(0, good.size() - 1), CodecCode::invalidBase64},
        {Base64Coding::encode(Bytes{0x02, 1, 2, 3}), CodecCode::unsupportedFormat},
        {"", CodecCode::unsupportedFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(codecFailure([&] { TerminalInjectCodec::openCapability(c.value, account.secretKey); }),
                  c.code);
        EXPECT_EQ(codecFailure([&] { TerminalInjectCodec::openNotifyState(c.value, account.secretKey); }),
                  c.code);
        if (c.code == CodecCode::invalidBase64) {
            EXPECT_EQ(codecFailure([&] { TerminalInjectCodec::openInbox(c.value, sessionKey); }), c.code);
        }
    }
}

TEST(TerminalInjectCodecTest, CapabilityDecodesStrictlyAndWritesOnlyPresentFlags) {
    auto minimal = Json::parse(R"({"v": 1, "enabled": true, "updatedAt": 5, "later": {"x": 1}})");
    auto capability = minimal.get<TerminalInjectCapability>();
    EXPECT_EQ(capability, TerminalInjectCapability(true, 5));
    EXPECT_EQ(Json(capability), Json::parse(R"({"v": 1, "enabled": true, "updatedAt": 5})"));
    for (const char* bad : {R"({"v": 1, "enabled": true})", R"({"v": 1, "enabled": "yes", "updatedAt": 5})",
                            R"({"v": 1, "enabled": true, "updatedAt": 5, "files": 1})"})
        EXPECT_ANY_THROW(Json::parse(bad).get<TerminalInjectCapability>()) << bad;
    EXPECT_ANY_THROW(Json::parse(R"({"v": 1, "key": "%%%="})").get<TerminalBridgeKey>());
}
