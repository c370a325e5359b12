/*
 * Exercises the e-mail login of AccountSession against a scripted service, with in-memory or
 * throwing stores for the credentials and the device id; runToEnd drives each coroutine to its end
 * on a MainQueue. A login builds a device description, asks the service and then saves the
 * credentials, and each of these steps is made to fail in turn to see which error reaches the
 * caller. The other tests cover the failure texts, the enrollment key pair, key fingerprints and
 * the session built by emailLogin.
 */
#include "kit/Auth/AccountSession.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/AccountEnrollment.hpp"
#include "kit/Auth/AccountFingerprint.hpp"
#include "kit/Auth/DeviceIdentityError.hpp"
#include "kit/Auth/InMemoryCredentialStore.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/tests/LoginTestSupport.hpp"
#include "platform/crypto/Bytes.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;
using namespace std::chrono_literals;
using zentrova::domain::ZVLanguage;
using Code = AccountError::Code;

namespace {

/// A service that answers every e-mail login with one result and keeps the devices it was sent.
class OneAnswerAPI final : public zentrova::testing::UnscriptedAccountAPI {
public:
    Async<LoginResult> login(std::string, std::string, DeviceDescriptor device) override {
        // Recorded before the refusal is thrown, so a refused login still adds an entry; the
        // counts of `devices` in the login test rely on this.
        devices.push_back(device);
        if (refusal)
            throw *refusal;
        co_return LoginResult{"acct", "dev-service", "tok", std::string(32, 's')};
    }
    std::vector<DeviceDescriptor> devices;
    // While set, each login throws a copy of it; reset() brings the successful answer back.
    std::optional<AccountError> refusal;
};

/// A failure of a collaborator's own, not one of the account types.
struct StorageFault : std::exception {
    const char* what() const noexcept override { return "storage fault"; }
};

// Throws on load as well as on save, so a DeviceIdentity on top of it can neither read an id nor
// keep a new one.
class FailingStorage final : public DeviceIDStorage {
public:
    std::optional<std::string> load() override { throw StorageFault(); }
    void save(const std::string&) override { throw StorageFault(); }
};

// Only save throws. load reports no credentials, so a login gets as far as the service's answer
// before it fails.
class RefusingStore final : public CredentialStore {
public:
    void save(const Credentials&) override { throw StorageFault(); }
    std::optional<Credentials> load() override { return std::nullopt; }
    void remove() override {}
};

} // namespace

TEST(AccountSessionTest, OneMessagePerFailure) {
    // Codes without a text of their own share the general "服务暂时不可用" message. rateLimited has the
    // same text with and without a wait, so the 30 seconds are not part of what the user reads.
    const std::pair<AccountError, std::string> cases[] = {
        {AccountError::rateLimited(30s), "尝试太频繁，请稍后再试"},
        {AccountError::rateLimited(std::nullopt), "尝试太频繁，请稍后再试"},
        {AccountError::network(-1009), "网络不可用，请联网后重试"},
        {AccountError(Code::invalidCredentials), "邮箱或密码不对"},
        {AccountError(Code::codeInvalid), "验证码不对或已过期"},
        {AccountError(Code::weakPassword), "密码至少 10 位，且不能太常见"},
        {AccountError(Code::emailInvalid), "邮箱格式不对"},
        {AccountError(Code::tooManyDevices), "登录设备已满 20 台，请先在设备页退出一台"},
        {AccountError(Code::deviceRevoked), "这台设备已被退出登录，请重新登录。"},
        {AccountError::unknown(500, std::nullopt), "服务暂时不可用，请稍后重试"},
        {AccountError(Code::appleNotRegistered), "服务暂时不可用，请稍后重试"},
        {AccountError(Code::appleRejected), "服务暂时不可用，请稍后重试"},
        {AccountError(Code::badSecret), "服务暂时不可用，请稍后重试"},
        {AccountError(Code::accountExists), "服务暂时不可用，请稍后重试"},
        {AccountError(Code::alreadyMigrated), "服务暂时不可用，请稍后重试"},
        {AccountError(Code::legacyIdentityPresent), "服务暂时不可用，请稍后重试"},
        {AccountError(Code::unavailable), "服务暂时不可用，请稍后重试"},
        {AccountError(Code::noPassword), "服务暂时不可用，请稍后重试"},
        {AccountError(Code::notFound), "服务暂时不可用，请稍后重试"},
        {AccountError(Code::invalidResponse), "服务暂时不可用，请稍后重试"},
    };
    for (const auto& [error, chinese] : cases) {
        // The Chinese text must match exactly, while the English one only has to exist and differ,
        // so a lookup that falls back to the Chinese text fails here.
        EXPECT_EQ(AccountSession::message(error, ZVLanguage::zhHans), chinese) << error.what();
        auto english = AccountSession::message(error, ZVLanguage::en);
        EXPECT_FALSE(english.empty());
        EXPECT_NE(english, chinese) << "no English entry for " << chinese;
    }
    auto flow = AccountSession::flowError(AccountError(Code::tooManyDevices));
    // Both sides leave the language out, so the comparison does not depend on which language is
    // the default.
    EXPECT_EQ(flow.message, AccountSession::message(AccountError(Code::tooManyDevices)));
    EXPECT_EQ(flow.underlying, AccountError(Code::tooManyDevices));
}

TEST(AccountSessionTest, EnrollmentDerivesThePublishedKeyFromTheSecret) {
    auto enrollment = AccountEnrollment::generate();
    EXPECT_EQ(enrollment.secret.size(), 32u);
    // Base64 writes four characters for every three bytes or part of them: 32 bytes make 11
    // groups, so 44 characters with the padding.
    EXPECT_EQ(enrollment.publicKeyBase64.size(), 44u);
    EXPECT_EQ(textOf(Base64Coding::decode(enrollment.publicKeyBase64)),
              AccountEnrollment::publicKey(enrollment.secret));
    // Wiping overwrites the bytes and keeps the length: the secret becomes 32 zero bytes, not an
    // empty string.
    enrollment.wipe();
    EXPECT_EQ(enrollment.secret, std::string(32, '\0'));

    // A random source that reports status -42 and leaves the buffer unfilled. generate must throw
    // with that same status, which is why the exception is caught and compared instead of only
    // expecting its type.
    auto failing = [](std::span<std::uint8_t>) { return std::int32_t{-42}; };
    try {
        AccountEnrollment::generate(failing);
        ADD_FAILURE() << "a failed random source made a secret";
    } catch (const DeviceIdentityError& e) {
        EXPECT_EQ(e, DeviceIdentityError::randomFailed(-42));
    }
}

TEST(AccountSessionTest, FingerprintsAreFourHexDigitsADotAndFourMore) {
    // The first test key of RFC 8032: the public key of this seed is d75a9801…511a.
    auto seed = *Hex::decode("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    auto publicKey = *Hex::decode("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // make takes the private seed and derives the public key first, ofPublicKey takes the public
    // key directly; both must end at the same fingerprint.
    EXPECT_EQ(AccountFingerprint::make(textOf(seed)), "21FE\u00B731DF");
    EXPECT_EQ(AccountFingerprint::ofPublicKey(textOf(publicKey)), "21FE\u00B731DF");
    // The SHA-256 of the single byte 0x01 begins 4bf5122f, and the fingerprint shows those four
    // bytes in capitals with the dot in the middle. A one-byte key is accepted, so ofPublicKey
    // does not insist on 32 bytes; only the empty key below gives nothing.
    EXPECT_EQ(AccountFingerprint::ofPublicKey("\x01"), "4BF5\u00B7122F");
    EXPECT_EQ(AccountFingerprint::make(textOf(seed))->size(), 10u)
        << "nine characters, the dot takes two bytes";
    // A seed has to be exactly 32 bytes, so the lengths on either side of it give no fingerprint,
    // and neither does an empty seed.
    for (std::size_t size : {0u, 31u, 33u})
        EXPECT_FALSE(AccountFingerprint::make(std::string(size, 'k'))) << size;
    EXPECT_FALSE(AccountFingerprint::ofPublicKey(""));
}

TEST(AccountSessionTest, TheDeviceNameIsCutByCharactersAndFailuresKeepTheirKind) {
    MainQueue queue;
    auto api = std::make_shared<OneAnswerAPI>();
    auto store = std::make_shared<InMemoryCredentialStore>();
    auto ids = std::make_shared<InMemoryDeviceIDStorage>();
    // Fifty characters of three bytes make 150 bytes. The cut keeps 40 characters, which is 120
    // bytes; a cut at 40 bytes would end one byte into the fourteenth character and leave broken
    // UTF-8.
    std::string name;
    for (int i = 0; i < 50; ++i)
        name += "\xE6\x9C\xBA"; // 机, three bytes
    auto url = *Url::parse("https://kx.example");
    AccountSession session(api, store, DeviceIdentity(ids), url, DeviceDescriptor::Kind::macApp, name,
                           std::string("2.0"));
    auto saved = runToEnd<Credentials>(queue, [&] { return session.login("a@b.io", "pw"); });
    ASSERT_TRUE(saved.value);
    // The token, the secret and "dev-service" come from the service's answer and the URL from the
    // session. What login returns must also be what the store holds afterwards.
    EXPECT_EQ(*saved.value, (Credentials{"tok", std::string(32, 's'), url, std::string("email"),
                                         std::string("dev-service")}));
    EXPECT_EQ(store->load(), saved.value);
    ASSERT_EQ(api->devices.size(), 1u);
    EXPECT_EQ(api->devices[0].name, name.substr(0, 40 * 3));
    // A new DeviceIdentity over the same storage gives the same id, so the id lives in `ids` and
    // not in the object.
    EXPECT_EQ(api->devices[0].id, DeviceIdentity(ids).deviceID());
    EXPECT_EQ(api->devices[0].appVersion, "2.0");
    EXPECT_EQ(session.makeDevice(), api->devices[0]);

    api->refusal = AccountError::rateLimited(30s);
    auto limited = runToEnd<Credentials>(queue, [&] { return session.login("a@b.io", "pw"); });
    auto error = limited.errorAs<AccountFlowError>();
    ASSERT_TRUE(error);
    // The refusal arrives wrapped in an AccountFlowError, which pairs the user's text with the
    // original error, the 30 seconds included.
    EXPECT_EQ(error->underlying, AccountError::rateLimited(30s));
    EXPECT_EQ(error->message, AccountSession::message(AccountError(Code::rateLimited)));

    // No device id: unavailable, and the service is not asked.
    api->refusal.reset();
    AccountSession noIdentity(api, store, DeviceIdentity(std::make_shared<FailingStorage>()), url,
                              DeviceDescriptor::Kind::macApp, "Mac", std::nullopt);
    auto noId = runToEnd<Credentials>(queue, [&] { return noIdentity.login("a@b.io", "pw"); });
    // login reports the storage's exception as `unavailable`, whereas makeDevice, called directly
    // below, lets the same exception through unchanged.
    EXPECT_EQ(noId.errorAs<AccountFlowError>()->underlying, AccountError(Code::unavailable));
    // The successful login and the refused one account for both entries; a third would mean that
    // the service had been asked without a device id.
    EXPECT_EQ(api->devices.size(), 2u);
    EXPECT_THROW(noIdentity.makeDevice(), StorageFault) << "the device id's own error";

    // A store that cannot save: its own error, unwrapped.
    AccountSession unsaved(api, std::make_shared<RefusingStore>(), DeviceIdentity(ids), url,
                           DeviceDescriptor::Kind::macApp, "Mac", std::nullopt);
    // `refusal` was reset above, so the service accepts this login and the error can only come
    // from saving.
    auto full = runToEnd<Credentials>(queue, [&] { return unsaved.login("a@b.io", "pw"); });
    EXPECT_TRUE(full.errorAs<StorageFault>());
}

TEST(AccountSessionTest, TheComputersEmailLoginSessionKeepsNothingOfItsOwn) {
    auto api = std::make_shared<OneAnswerAPI>();
    auto ids = std::make_shared<InMemoryDeviceIDStorage>();
    auto url = *Url::parse("https://kx.example");
    auto session =
        AccountSession::emailLogin(url, DeviceIdentity(ids), "Studio Mac", std::string("3.1"), api);
    EXPECT_EQ(session.api, api);
    EXPECT_EQ(session.deviceKind, DeviceDescriptor::Kind::macApp);
    EXPECT_EQ(session.deviceName, "Studio Mac");
    EXPECT_EQ(session.appVersion, "3.1");
    EXPECT_EQ(session.serverURL, url);
    EXPECT_FALSE(session.identityGuard);
    EXPECT_FALSE(session.migrationBackup);
    // The cast shows that the credentials are held in memory only, and the store starts out empty.
    ASSERT_TRUE(std::dynamic_pointer_cast<InMemoryCredentialStore>(session.store));
    EXPECT_FALSE(session.store->load());
    // A null service is refused when the session is built, not at the first login.
    EXPECT_THROW(AccountSession::emailLogin(url, DeviceIdentity(ids), "Mac", std::nullopt, nullptr),
                 std::invalid_argument)
        << "the caller names the account service";
}
