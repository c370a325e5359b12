// access.key and settings.json, the two files this computer shares with the daemon: their exact
// forms, same and other account, owner-only writes, what a load makes of damaged files, the display
// texts, and a login that fails half-way putting both files back.

#include "app/Localization/AppResources.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"
#include "testing/FolderModes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zentrova::testing::fileMode;

namespace {

// Runs the model's load, write and persist calls over the two files and checks the file text, the
// modes and the model's observable values afterwards. The tests build a ModelWorld of their own,
// put earlier files in place where the case needs them, call the model inside onMain and then read
// the files back. Tests that expect an earlier machine ID in the model load before they write,
// because a load is what brings it from settings.json into memory. The account of a file is told
// by its secret or by the public key derived from it, so both forms of access.key have to be
// recognised as the same account.
const std::string secretABase64 = "MDVwSqX3Smd4QFVyR4UkKvOzCfO5EHW1BKtgQvIoDXV=";
/// The fingerprint of account A's content public key.
const std::string fingerprintA = "E6C050CF2EE7F18A";

std::string base64(const platform::Bytes& bytes) {
    return kit::Base64Coding::encode(bytes);
}

/// access.key in the key-block form for the account of `secret`.
std::string keyBlockFile(const std::string& secret) {
    // The public key is derived from the secret, and the block stores only that key. A login is
    // therefore matched to this file by its derived key, as the secret itself is not in it.
    kit::AccountKeys keys(platform::bytesOf(secret));
    // The machine key is 32 bytes of value 7, a fixed pattern, so a test can tell a block that was
    // kept from one that was made anew.
    return platform::Json{{"token", "tok-old"},
                          {"encryption",
                           {{"publicKey", base64(keys.contentPublicKey())},
                            {"machineKey", base64(platform::Bytes(32, 7))},
                            {"sessionRoot", "b2xk"},
                            {"kver", 1}}}}
        .dump();
}

// The "daemon" object stands beside the machine fields so that the tests see which keys a write
// keeps, which it replaces and which it drops.
const std::string daemonSettings =
    R"({"serverUrl":"http://old.invalid","machineId":"m-1","machineIdConfirmedByServer":true,"daemon":{"x":1}})";

} // namespace

TEST(ZentrovaModelCredentialsTest, AFirstLoginWritesThePlainFormOwnerOnlyEvenUnderAnOpenUmask) {
    // A umask of 0 takes no permission bits away, so the modes checked below must come from the
    // write itself. Under a umask of 077 a file created with 0666 would end as 0600 and hide a
    // missing mode. It is set before the world is built, so the data folder is covered too.
    std::optional<zentrova::testing::ScopedUmask> openToAll(std::in_place, 0);
    ModelWorld w;
    w.onMain([&] { w.model->writeCredentials(login(secretA)); });
    openToAll.reset();
    // The text is compared byte for byte: two-space indent, keys in alphabetical order and no line
    // break at the end.
    EXPECT_EQ(w.file("access.key"),
              "{\n  \"secret\": \"" + secretABase64 + "\",\n  \"token\": \"tok-new\"\n}");
    EXPECT_EQ(w.file("settings.json"), "{\n  \"serverUrl\": \"http://127.0.0.1:1\"\n}");
    EXPECT_EQ(fileMode(w.data() / "access.key"), 0600u);
    EXPECT_EQ(fileMode(w.data() / "settings.json"), 0600u);
    EXPECT_EQ(fileMode(w.data()), 0700u);

    // Loading what was just written closes the circle: the plain form holds no public key, so the
    // fingerprint has to come from the secret.
    w.onMain([&] { w.model->loadCredentials(); });
    EXPECT_TRUE(w.model->credentialsExist().peek());
    EXPECT_EQ(w.model->accountFingerprint().peek(), fingerprintA);
    EXPECT_TRUE(w.model->boundSince().peek().has_value());
}

TEST(ZentrovaModelCredentialsTest, TheSameAccountKeepsItsKeyBlockAndMachineID) {
    ModelWorld w;
    const std::string earlier = keyBlockFile(secretA);
    w.put("access.key", earlier);
    w.put("settings.json", daemonSettings);
    w.onMain([&] {
        w.model->loadCredentials();
        w.model->writeCredentials(login(secretA));
    });
    const auto before = platform::json::parse(earlier)["encryption"];
    // The machine key and public key are carried over unchanged, while the token and the session
    // root are those of the new login. The secret does not appear in this form.
    EXPECT_EQ(w.file("access.key"),
              "{\n  \"encryption\": {\n    \"kver\": 1,\n    \"machineKey\": \"" +
                  before["machineKey"].get<std::string>() + "\",\n    \"publicKey\": \"" +
                  before["publicKey"].get<std::string>() +
                  "\",\n    \"sessionRoot\": \"HwEmdSetyl9G0D2GmL6SsuunMumlvCXuEQTolqJTWUY=\"\n  },\n  "
                  "\"token\": \"tok-new\"\n}");
    // Both sides are parsed first, so layout does not matter here. Only serverUrl differs from the
    // earlier settings.
    EXPECT_EQ(platform::json::parse(*w.file("settings.json")),
              platform::json::parse(R"({"serverUrl":"http://127.0.0.1:1","machineId":"m-1",
                                        "machineIdConfirmedByServer":true,"daemon":{"x":1}})"));
    EXPECT_EQ(w.model->machineID().peek(), "m-1");

    // The plain form of the same secret is the same account too.
    w.put("access.key", R"({"token":"t","secret":")" + secretABase64 + R"("})");
    // The file now holds the secret instead of a key block, so this write has to recognise the
    // account by the other route. The surviving machineId shows that it did.
    w.onMain([&] { w.model->writeCredentials(login(secretA)); });
    EXPECT_EQ(platform::json::parse(*w.file("settings.json"))["machineId"], "m-1");
}

TEST(ZentrovaModelCredentialsTest, AnotherAccountGetsThePlainFormAndLosesTheMachineIdentity) {
    ModelWorld w;
    w.put("access.key", keyBlockFile(secretA));
    w.put("settings.json", daemonSettings);
    w.onMain([&] {
        w.model->loadCredentials();
        // A failed ASSERT leaves only this lambda, so the write would be skipped while the checks
        // after onMain still run.
        ASSERT_EQ(w.model->machineID().peek(), "m-1");
        w.model->writeCredentials(login(secretB));
    });
    // The whole object is compared, so a left-over "encryption" block with the machine key of
    // account A would fail the test.
    EXPECT_EQ(platform::json::parse(*w.file("access.key")),
              (platform::Json{{"token", "tok-new"},
                              {"secret", base64(platform::Bytes(secretB.begin(), secretB.end()))}}));
    // Both machineId and machineIdConfirmedByServer are gone, while the unrelated "daemon" object
    // stays.
    EXPECT_EQ(*w.file("settings.json"),
              "{\n  \"daemon\": {\n    \"x\": 1\n  },\n  \"serverUrl\": \"http://127.0.0.1:1\"\n}");
    EXPECT_EQ(w.model->machineID().peek(), "");
}

TEST(ZentrovaModelCredentialsTest, ALoadReadsWhatIsUsableAndKeepsTheRest) {
    // An empty optional means that the file is not created at all. A machineID of "kept" means
    // that the load left the value set beforehand untouched.
    struct Case {
        const char* name;
        std::optional<std::string> accessKey;
        std::optional<std::string> settings;
        bool paired;
        std::string machineID;
    };
    // One byte short of the 32 that a public key needs.
    const std::string shortKey = base64(platform::Bytes(31, 1));
    // The cases separate two questions. With a token but an unusable key the computer is not
    // paired, yet the machine ID is read ("m-3"); without a token it is not read either, so "m-4"
    // is ignored. A settings object that lacks machineId clears the ID, but an array is no
    // settings object and leaves it alone.
    const std::vector<Case> cases{
        {"plain form", R"({"token":"t","secret":")" + secretABase64 + R"("})", R"({"machineId":"m-2"})", true,
         "m-2"},
        {"31-byte public key, no secret",
         R"({"token":"t","encryption":{"publicKey":")" + shortKey + R"(","machineKey":")" + shortKey +
             R"("}})",
         R"({"machineId":"m-3"})", false, "m-3"},
        {"31-byte public key falls back to the secret",
         R"({"token":"t","secret":")" + secretABase64 + R"(","encryption":{"publicKey":")" + shortKey +
             R"(","machineKey":"x"}})",
         std::nullopt, true, "kept"},
        {"no token", R"({"secret":")" + secretABase64 + R"("})", R"({"machineId":"m-4"})", false, "kept"},
        {"token of another type", R"({"token":5,"secret":")" + secretABase64 + R"("})", std::nullopt, false,
         "kept"},
        {"kver out of range", R"({"token":"t","encryption":{"publicKey":"a","machineKey":"b","kver":256}})",
         std::nullopt, false, "kept"},
        {"settings without machineId", R"({"token":"t","secret":")" + secretABase64 + R"("})",
         R"({"other":1})", true, ""},
        {"settings as an array", R"({"token":"t","secret":")" + secretABase64 + R"("})", "[]", true, "kept"},
        {"no files", std::nullopt, std::nullopt, false, "kept"},
    };
    for (const auto& c : cases) {
        ModelWorld w;
        if (c.accessKey)
            w.put("access.key", *c.accessKey);
        if (c.settings)
            w.put("settings.json", *c.settings);
        w.onMain([&] {
            // Set before the load, so that "not touched" and "cleared" give different results.
            ZentrovaModelTestPeer::machineID(*w.model).set("kept");
            w.model->loadCredentials();
        });
        EXPECT_EQ(w.model->credentialsExist().peek(), c.paired) << c.name;
        EXPECT_EQ(w.model->accountFingerprint().peek(), c.paired ? fingerprintA : "") << c.name;
        EXPECT_EQ(w.model->boundSince().peek().has_value(), c.paired) << c.name;
        EXPECT_EQ(w.model->machineID().peek(), c.machineID) << c.name;
    }
}

TEST(ZentrovaModelCredentialsTest, PersistingSettingsNeverOverwritesTheDaemonsMachineID) {
    ModelWorld w;
    w.put("settings.json", R"({"machineId":"daemon-id","serverUrl":"http://old.invalid"})");
    // The ID handed in yields to the one in the file, while the server address of the model
    // replaces the old one.
    w.onMain([&] { w.model->persistSettings(std::string("model-id"), w.model->serverURL(), false); });
    EXPECT_EQ(platform::json::parse(*w.file("settings.json")),
              (platform::Json{{"machineId", "daemon-id"}, {"serverUrl", "http://127.0.0.1:1"}}));

    // An array has no keys to preserve, so the file is rebuilt from the model's values and this
    // time the ID handed in is used.
    w.put("settings.json", "[1, 2]");
    w.onMain([&] { w.model->persistSettings(std::string("model-id"), w.model->serverURL(), false); });
    EXPECT_EQ(platform::json::parse(*w.file("settings.json")),
              (platform::Json{{"machineId", "model-id"}, {"serverUrl", "http://127.0.0.1:1"}}));
}

TEST(ZentrovaModelCredentialsTest, FingerprintAndBoundDaysDisplay) {
    ModelWorld w;
    w.onMain([&] {
        auto& m = *w.model;
        // Sixteen characters are cut to the first eight in two groups of four. Seven are too few
        // for that and appear unchanged, as does an empty text.
        for (const auto& [fingerprint, shown] : std::vector<std::pair<std::string, std::string>>{
                 {"0123456789ABCDEF", "0123·4567"}, {"0123456", "0123456"}, {"", ""}}) {
            ZentrovaModelTestPeer::accountFingerprint(m).set(fingerprint);
            EXPECT_EQ(m.accountFingerprintDisplay(), shown);
        }
        const auto now = w.clock->now();
        EXPECT_EQ(m.boundDaysText(), "");
        // Days are counted in whole 24-hour steps: 23 hours give 0 and the text for today, 25
        // hours give 1, and 9 × 24 + 1 = 217 hours give 9.
        ZentrovaModelTestPeer::boundSince(m).set(now - 23h);
        EXPECT_EQ(m.boundDaysText(), AppResources::tr("今天绑定"));
        ZentrovaModelTestPeer::boundSince(m).set(now - 25h);
        EXPECT_EQ(m.boundDaysText(), AppResources::tr("已绑定 %lld 天", {1}));
        ZentrovaModelTestPeer::boundSince(m).set(now - 24h * 9 - 1h);
        EXPECT_EQ(m.boundDaysText(), AppResources::tr("已绑定 %lld 天", {9}));
    });
}

TEST(ZentrovaModelCredentialsTest, AFailedWriteForAnotherAccountPutsBothFilesBack) {
    // Failing each file in turn covers the write order: whichever file goes first, one round fails
    // after the other may already have been replaced.
    for (const char* failing : {"access.key", "settings.json"}) {
        ModelWorld w;
        const std::string earlierKey = keyBlockFile(secretA);
        w.put("access.key", earlierKey);
        w.put("settings.json", daemonSettings);
        // Set after the earlier files are in place, so that it is the login's write that fails.
        w.failWriteOf = failing;
        bool threw = false;
        w.onMain([&] {
            w.model->loadCredentials();
            try {
                w.model->writeCredentials(login(secretB));
            } catch (const platform::FileError&) {
                threw = true;
            }
        });
        EXPECT_TRUE(threw) << failing;
        // Compared as text with the earlier file, so even a rewrite with equal JSON but another
        // layout would fail.
        EXPECT_EQ(w.file("access.key"), earlierKey) << failing;
        EXPECT_EQ(w.file("settings.json"), daemonSettings) << failing;
        EXPECT_EQ(w.model->machineID().peek(), "m-1") << failing;
    }
}
