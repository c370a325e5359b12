// The paired-devices model the central model builds: its token read afresh from access.key, and the
// sign-out of this computer when the devices model finds it revoked, with the panel saying why.

#include "app/Account/DevicesModel.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
namespace fs = std::filesystem;

namespace {

// Checks how the central model connects to its paired-devices model. A factory in the parts
// returns this fake, which keeps the token provider and the revocation callback it is given, and
// the test calls both itself. The provider must follow access.key as it appears and disappears,
// and the callback must remove that file, clear the credentials and set the error message.
class FakeDevicesModel final : public DevicesModel {
public:
    void setOnRevoked(std::function<void()> callback) override { onRevoked = std::move(callback); }
    TokenProvider token;
    std::function<void()> onRevoked;
};

} // namespace

TEST(ZentrovaModelDevicesTest, TheTokenIsReadAtEachCallAndARevocationSignsThisComputerOut) {
    std::shared_ptr<FakeDevicesModel> fake;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        // Runs while the world is being constructed, so `fake` has to be declared before it.
        parts.devicesModelFactory = [&](std::shared_ptr<kit::AccountAPI>, DevicesModel::TokenProvider token) {
            fake = std::make_shared<FakeDevicesModel>();
            fake->token = std::move(token);
            return fake;
        };
    });
    ASSERT_TRUE(fake);
    EXPECT_EQ(w.model->devicesModel(), fake);
    EXPECT_EQ(fake->token(), std::nullopt);

    const auto secret = kit::Base64Coding::encode(platform::bytesOf(std::string(32, 'k')));
    w.put("access.key", platform::Json{{"token", "tok-devices"}, {"secret", secret}}.dump());
    // Passes before loadCredentials() is called, so the provider reads the file and not the
    // model's loaded credentials.
    EXPECT_EQ(fake->token(), std::optional<std::string>("tok-devices"));
    w.onMain([&] { w.model->loadCredentials(); });
    ASSERT_TRUE(w.model->credentialsExist().peek());

    w.onMain([&] { fake->onRevoked(); });
    EXPECT_FALSE(fs::exists(w.data() / "access.key"));
    EXPECT_FALSE(w.model->credentialsExist().peek());
    // The token is already revoked, so the sign-out must not queue it for another attempt.
    EXPECT_FALSE(fs::exists(w.data() / "pending-revoke.json"));
    EXPECT_EQ(fake->token(), std::nullopt);
    EXPECT_EQ(w.model->errorMessage().peek(),
              std::optional<std::string>(
                  kit::AccountSession::message(kit::AccountError(kit::AccountError::Code::deviceRevoked))));

    // Once the central model is gone, a late revocation does nothing.
    w.advance(std::chrono::seconds(12));
    // The fake still holds the callback after this reset, so the callback must cope with its model
    // being destroyed.
    w.model.reset();
    w.onMain([&] { fake->onRevoked(); });
}

TEST(ZentrovaModelDevicesTest, WithoutAFactoryThereIsNoDevicesModel) {
    ModelWorld w;
    EXPECT_FALSE(w.model->devicesModel());
}
