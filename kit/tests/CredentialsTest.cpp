/*
 * Checks that the text form of Credentials shows the server address, login method and device id
 * but prints a fixed marker in place of the token and the secret.
 */
#include "kit/Credentials/Credentials.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;

TEST(CredentialsTest, DescriptionHidesTheTokenAndTheSecret) {
    Credentials full{"tok-SECRET", "account-SECRET",
                     *zentrova::platform::Url::parse("https://r.example:8443/api"), "email",
                     "0190f2a4-7b1c-7d3e-8f40-a1b2c3d4e5f6"};
    EXPECT_EQ(full.description(), "Credentials(token: <redacted>, secret: <redacted>, serverURL: "
                                  "https://r.example:8443/api, loginMethod: email, deviceID: "
                                  "0190f2a4-7b1c-7d3e-8f40-a1b2c3d4e5f6)");
    // Missing optional values print as nil instead of being left out, so the text has the same
    // fields in each case.
    Credentials bare{"t", "s", *zentrova::platform::Url::parse("http://127.0.0.1:3005"), std::nullopt,
                     std::nullopt};
    EXPECT_EQ(bare.description(), "Credentials(token: <redacted>, secret: <redacted>, serverURL: "
                                  "http://127.0.0.1:3005, loginMethod: nil, deviceID: nil)");
}
