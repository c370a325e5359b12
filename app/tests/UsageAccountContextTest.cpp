/*
 * Checks how an account context is built from the files in a home folder. Each step writes literal
 * file contents into a temporary folder, calls load with a server and a flag, and compares the
 * fields that come back. access.key supplies the token and either a stored content key or a secret
 * to derive one from; settings.json adds the machine id and, when the flag asks for it, has to
 * name the given server.
 */
#include "app/Sessions/UsageAccountContext.hpp"

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace zentrova;
using namespace zentrova::app;
using zentrova::testing::TempDir;

namespace {

// The three 32-byte values differ in their fill byte, so a result built from the wrong one fails
// the comparison.
const platform::Bytes secret(32, 7);
const platform::Bytes otherSecret(32, 8);
const platform::Bytes storedKey(32, 9);
std::string b64(const platform::Bytes& bytes) {
    return kit::Base64Coding::encode(bytes);
}
const platform::Url server = *platform::Url::parse("https://relay.test");

} // namespace

TEST(UsageAccountContextTest, ChoosesTheStoredKeysOrDerivesThemFromTheSecret) {
    // The expected keys come from the same derivation the loader is measured against, so the cases
    // test which secret is used, not the derivation itself.
    const auto derived = kit::AccountKeys(secret).contentPublicKey();
    const auto otherDerived = kit::AccountKeys(otherSecret).contentPublicKey();
    struct Case {
        const char* name;
        std::string accessKey;
        std::optional<platform::Bytes> contentKey; ///< none: no context
        // True just where the key was derived; a context with a stored key carries no secret, even
        // if access.key has one.
        bool withSecret;
        std::optional<platform::Bytes> machineKey;
    };
    // A public key of 31 bytes is passed over for the secret, and its machine key goes with it. An
    // encryption object with no public key at all does not fall back: the valid secret beside it
    // still gives no context.
    const std::vector<Case> cases{
        {"secret only", R"({"token":"tk","secret":")" + b64(secret) + "\"}", derived, true, std::nullopt},
        // Another account's secret after it, then the first again: each gets its own key.
        {"another secret", R"({"token":"tk","secret":")" + b64(otherSecret) + "\"}", otherDerived, true,
         std::nullopt},
        {"stored key wins over the secret",
         R"({"token":"tk","secret":")" + b64(secret) + R"(","encryption":{"publicKey":")" + b64(storedKey) +
             R"(","machineKey":")" + b64({1, 2, 3}) + "\"}}",
         storedKey, false, platform::Bytes{1, 2, 3}},
        {"short stored key falls back to the secret",
         R"({"token":"tk","secret":")" + b64(secret) + R"(","encryption":{"publicKey":")" +
             b64(platform::Bytes(31, 1)) + R"(","machineKey":")" + b64({1}) + "\"}}",
         derived, true, std::nullopt},
        {"undecodable machine key is dropped",
         R"({"token":"tk","encryption":{"publicKey":")" + b64(storedKey) + R"(","machineKey":"***"}})",
         storedKey, false, std::nullopt},
        {"encryption without public key",
         R"({"token":"tk","secret":")" + b64(secret) + R"(","encryption":{}})", std::nullopt, false,
         std::nullopt},
        {"16-byte secret", R"({"token":"tk","secret":")" + b64(platform::Bytes(16, 1)) + "\"}", std::nullopt,
         false, std::nullopt},
        {"no token", R"({"secret":")" + b64(secret) + "\"}", std::nullopt, false, std::nullopt},
        {"token of the wrong kind", R"({"token":5,"secret":")" + b64(secret) + "\"}", std::nullopt, false,
         std::nullopt},
        {"not JSON", "token=tk", std::nullopt, false, std::nullopt},
    };
    // One memo through the cases, as the application shares one: a secret after another gets its
    // own key, never the one kept for the last.
    AccountKeyMemo keys;
    for (const auto& c : cases) {
        TempDir home;
        home.write("access.key", c.accessKey);
        auto context = UsageAccountContext::load(home.path(), server, false, &keys);
        // The load without a memo is the reference; a key left over from an earlier case would
        // make the two differ.
        EXPECT_EQ(context, UsageAccountContext::load(home.path(), server, false)) << c.name;
        // Has to stop the test on a mismatch, because both optionals are dereferenced below.
        ASSERT_EQ(context.has_value(), c.contentKey.has_value()) << c.name;
        if (!context)
            continue;
        EXPECT_EQ(context->token, "tk") << c.name;
        EXPECT_EQ(context->contentPublicKey, *c.contentKey) << c.name;
        EXPECT_EQ(context->masterSecret.has_value(), c.withSecret) << c.name;
        EXPECT_EQ(context->machineKey, c.machineKey) << c.name;
        EXPECT_EQ(context->machineId, "") << c.name;
    }
}

TEST(UsageAccountContextTest, SettingsGiveTheMachineIdAndCanBeRequiredToNameTheServer) {
    TempDir home;
    EXPECT_FALSE(UsageAccountContext::load(home.path(), server, false));
    home.write("access.key", R"({"token":"tk","secret":")" + b64(secret) + "\"}");
    EXPECT_TRUE(UsageAccountContext::load(home.path(), server, false));
    // With the flag set, a missing settings.json is a refusal, while the same folder loads without
    // it.
    EXPECT_FALSE(UsageAccountContext::load(home.path(), server, true));

    home.write("settings.json", R"({"machineId":"m-1","serverUrl":"https://other.test"})");
    auto context = UsageAccountContext::load(home.path(), server, false);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->machineId, "m-1");
    EXPECT_EQ(context->serverURL, server); // never the file's server
    EXPECT_FALSE(UsageAccountContext::load(home.path(), server, true));
    home.write("settings.json", R"({"machineId":"m-1","serverUrl":"https://relay.test/"})");
    // The server has to match exactly: one trailing slash is enough to refuse.
    EXPECT_FALSE(UsageAccountContext::load(home.path(), server, true));
    home.write("settings.json", R"({"machineId":"m-1","serverUrl":"https://relay.test"})");
    EXPECT_TRUE(UsageAccountContext::load(home.path(), server, true));
    home.write("settings.json", R"({"machineId":7})");
    // A machine id of the wrong JSON type reads as empty and does not cost the context.
    EXPECT_EQ(UsageAccountContext::load(home.path(), server, false)->machineId, "");

    std::ostringstream printed;
    printed << *context;
    // Neither the server nor the machine id used here contains "tk", so finding it would point to
    // the token.
    EXPECT_EQ(printed.str().find("tk"), std::string::npos);
}
