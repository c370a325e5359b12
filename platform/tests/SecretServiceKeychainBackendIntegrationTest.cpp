// The Secret Service keychain against a real gnome-keyring in a private session bus that the test
// starts itself: a bus of its own (no service activation, so nothing else is started behind the
// test's back) and a keyring daemon whose login keyring is created and unlocked with a test password
// in a private data folder.

#include "platform/keychain/InMemoryKeychainBackend.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"
#include "testing/SecretServiceTestSession.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <libsecret/secret.h>
#include <set>
#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace zentrova::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zentrova::testing::SecretServiceTestSession;

namespace {

// Runs the same keychain calls against the Secret Service backend and an in-memory one, and
// compares the outcomes as text, so the in-memory keychain sets the expected behaviour. Each step
// is a function that takes any backend, which lets one list of steps drive both stores in turn.
// The fixture tests share one session and keyring, so each ends by removing items under the
// service name below. The remaining tests bring up their own sessions, or none, to check what
// callers get when the bus or the keyring is absent, lost or replaced.
constexpr const char* testService = "com.zentrova.tests.keychain";

KeychainRecord record(std::string account, std::vector<std::uint8_t> data, bool dataProtection = false,
                      std::optional<std::string> group = std::nullopt) {
    KeychainRecord r;
    r.service = testService;
    r.account = std::move(account);
    r.accessGroup = std::move(group);
    r.dataProtection = dataProtection;
    r.data = std::move(data);
    return r;
}

/// One step run against both keychains; the outcomes must agree.
struct Step {
    std::string what;
    // Returns its outcome as text, so that a status alone and a status with records can be
    // compared the same way and a mismatch prints both sides readably.
    std::function<std::string(KeychainBackend&)> run;
};

// Puts the status code first, then each record in the order given, so two lists with the same
// records in a different order count as different. A record for alice holding "one" with nothing
// else set adds " [com.zentrova.tests.keychain/alice/-/file/one/-/-]"; an unset optional prints as
// "-".
std::string describe(KeychainStatus status, const std::vector<KeychainRecord>& records) {
    std::string out = std::to_string(code(status));
    for (const auto& r : records) {
        out += " [" + r.service + "/" + r.account + "/" + r.accessGroup.value_or("-") + "/" +
               (r.dataProtection ? "dp" : "file") + "/" + std::string(r.data.begin(), r.data.end()) + "/" +
               r.accessible.value_or("-") + "/" + r.label.value_or("-") + "]";
    }
    return out;
}

// The record is captured by value because the step runs later, once per keychain, and both must
// get the same input.
Step addStep(KeychainRecord r) {
    return {"add " + r.account, [r](KeychainBackend& k) { return std::to_string(code(k.add(r))); }};
}
Step readStep(KeychainQuery q) {
    return {"read " + q.account.value_or("*"), [q](KeychainBackend& k) {
                KeychainRecord r;
                KeychainStatus s = k.read(q, &r);
                // The record is described only on success; after a failure the status alone
                // counts, whatever the call left in r.
                return describe(s, s == KeychainStatus::success ? std::vector{r}
                                                                : std::vector<KeychainRecord>{});
            }};
}
Step listStep(KeychainQuery q) {
    return {"list " + q.account.value_or("*"), [q](KeychainBackend& k) {
                std::vector<KeychainRecord> found;
                KeychainStatus s = k.list(q, &found);
                // Unlike a read, the records are described whatever the status, so a failed list
                // that still filled the vector on one side would show up as a difference.
                return describe(s, found);
            }};
}
Step updateStep(KeychainQuery q, KeychainChanges c) {
    return {"update " + q.account.value_or("*"),
            [q, c](KeychainBackend& k) { return std::to_string(code(k.update(q, c))); }};
}
Step removeStep(KeychainQuery q) {
    return {"remove " + q.account.value_or("*"),
            [q](KeychainBackend& k) { return std::to_string(code(k.remove(q))); }};
}

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

class SecretServiceKeychainBackendIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_unique<SecretServiceTestSession>();
        // An empty string means the session started. The text is kept rather than asserted here,
        // so that SetUp can report it for each test.
        failure_ = session_->start(true);
    }
    static void TearDownTestSuite() { session_.reset(); }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // session that did not start.
    void SetUp() override { ASSERT_EQ(failure_, "") << "cannot run the Secret Service tests"; }

    // Static because GoogleTest builds a new fixture object for each test, while the session has
    // to last for the whole suite.
    static inline std::unique_ptr<SecretServiceTestSession> session_;
    static inline std::string failure_;
};

} // namespace

TEST_F(SecretServiceKeychainBackendIntegrationTest, BehavesLikeTheInMemoryKeychain) {
    // No new data is set here, so the read of bob that follows this update also compares the data
    // both keychains hold after a change of label and accessibility alone.
    KeychainChanges relabel;
    relabel.label = "Zentrova login";
    relabel.accessible = KeychainAccessible::afterFirstUnlockThisDeviceOnly;
    auto withLabel = record("labelled", bytes("L"));
    withLabel.label = "given label";
    withLabel.accessible = "ak";

    // The order matters: each step works on what the earlier ones left. The first three meet an
    // empty store, the adds then give alice three variants (plain, data protection, group.a), and
    // the later reads, lists and removals show which of them each query reaches.
    std::vector<Step> steps = {
        readStep({testService, "alice"}),
        removeStep({testService, "alice"}),
        updateStep({testService, "alice"}, KeychainChanges::newData(bytes("x"))),
        addStep(record("alice", bytes("one"))),
        addStep(record("alice", bytes("again"))), // duplicate
        addStep(record("alice", bytes("dp"), true)),
        addStep(record("alice", bytes("grouped"), false, "group.a")),
        addStep(record("bob", bytes("two"))),
        addStep(withLabel),
        readStep({testService, "alice"}),
        readStep({testService, "alice", std::nullopt, true}),
        readStep({testService, "alice", "group.a"}),
        listStep({testService}),
        listStep({testService, "alice"}),
        listStep({testService, std::nullopt, std::nullopt, true}),
        listStep({"com.zentrova.tests.other"}),
        updateStep({testService, "bob"}, KeychainChanges::newData(bytes("changed"))),
        updateStep({testService, "bob"}, relabel),
        readStep({testService, "bob"}),
        readStep({testService, "labelled"}),
        removeStep({testService, "alice"}),
        listStep({testService}),
        listStep({testService, std::nullopt, std::nullopt, true}),
        removeStep({testService, std::nullopt, std::nullopt, true}),
        removeStep({testService}),
        listStep({testService}),
    };

    InMemoryKeychainBackend memory;
    SecretServiceKeychainBackend secretService;
    // Both keychains take a step before either takes the next, so they stay comparable. A mismatch
    // does not stop the loop, and one early difference can cause more in later steps.
    for (const auto& step : steps)
        EXPECT_EQ(step.run(secretService), step.run(memory)) << step.what;
}

TEST_F(SecretServiceKeychainBackendIntegrationTest, SecretsKeepEveryByteAndOutliveTheConnection) {
    std::vector<std::uint8_t> secret;
    // The values run from 255 down to 0, so the zero byte comes last, where code that treats the
    // secret as a C string would drop it.
    for (int i = 0; i < 256; ++i)
        secret.push_back(static_cast<std::uint8_t>(255 - i)); // zero bytes and invalid UTF-8 included
    {
        SecretServiceKeychainBackend writer;
        ASSERT_EQ(writer.add(record("binary", secret)), KeychainStatus::success);
        ASSERT_EQ(writer.add(record("empty", {})), KeychainStatus::success);
    }
    SecretServiceKeychainBackend reader;
    KeychainRecord found;
    ASSERT_EQ(reader.read({testService, "binary"}, &found), KeychainStatus::success);
    EXPECT_EQ(found.data, secret);
    // found still holds the 256 bytes of the first read, so the check below also proves that
    // reading an empty secret replaces the old data.
    ASSERT_EQ(reader.read({testService, "empty"}, &found), KeychainStatus::success);
    EXPECT_TRUE(found.data.empty());
    EXPECT_EQ(reader.remove({testService}), KeychainStatus::success);
}

TEST_F(SecretServiceKeychainBackendIntegrationTest, ItemsGoToTheDefaultCollectionNamedByServiceAndAccount) {
    SecretServiceKeychainBackend keychain;
    ASSERT_EQ(keychain.add(record("carol", bytes("s3cret"))), KeychainStatus::success);

    // Look at the keyring the way any other Secret Service client does.
    GError* error = nullptr;
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error != nullptr ? error->message : "");
    // Without the load flag the collection would report no items. A null result with no error set
    // means that no collection has the default alias, hence the separate message.
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_LOAD_ITEMS, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error != nullptr ? error->message : "no default collection");
    std::set<std::string> seen;
    GList* items = secret_collection_get_items(collection);
    for (GList* node = items; node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        GHashTable* attributes = secret_item_get_attributes(item);
        // The table owns the text it returns, so it is copied into a string before the table is
        // released; a missing attribute becomes an empty string.
        auto value = [&](const char* key) {
            auto* text = static_cast<const char*>(g_hash_table_lookup(attributes, key));
            return std::string(text != nullptr ? text : "");
        };
        seen.insert(value("service") + "|" + value("account") + "|" + value("xdg:schema"));
        g_hash_table_unref(attributes);
    }
    // The list and a reference to each item belong to the caller, so both are released here.
    g_list_free_full(items, g_object_unref);
    g_object_unref(collection);
    g_object_unref(service);

    // A set holds equal entries once, so a count of 1 proves that such an item exists, not that
    // there is only one.
    EXPECT_EQ(seen.count(std::string(testService) + "|carol|" + SecretServiceKeychainBackend::schemaName),
              1u);
    EXPECT_EQ(keychain.remove({testService, "carol"}), KeychainStatus::success);
}

TEST(SecretServiceKeychainBackendUnreachableIntegrationTest,
     NoSecretServiceMeansNotAvailableAndNothingWritten) {
    // Compares paths only: a file added or removed shows, a changed content does not.
    auto snapshot = [] {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(zentrova::testing::TestEnvironment::home()))
            files.insert(entry.path().string());
        return files;
    };
    auto before = snapshot();
    KeychainRecord r = record("dave", bytes("secret"));
    auto everyCall = [&](KeychainBackend& keychain) {
        std::vector<KeychainRecord> found;
        return std::vector<KeychainStatus>{keychain.add(r), keychain.read({testService, "dave"}, nullptr),
                                           keychain.list({testService}, &found),
                                           keychain.update({testService}, KeychainChanges::newData({1})),
                                           keychain.remove({testService})};
    };
    // One entry for each of the five calls in everyCall; a call added there needs this count
    // raised too.
    const std::vector<KeychainStatus> unavailable(5, KeychainStatus::notAvailable);

    // No bus at all.
    zentrova::testing::TempDir nowhere;
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied at once because the setenv below may invalidate the pointer from getenv. An empty
    // optional records that the variable was unset, so it can be unset again rather than left as
    // an empty string.
    std::optional<std::string> previous = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (nowhere / "no-bus").string()).c_str(), 1);
    {
        SecretServiceKeychainBackend keychain;
        EXPECT_EQ(everyCall(keychain), unavailable);
    }
    // A bus on which nobody offers the Secret Service.
    {
        SecretServiceTestSession bare;
        ASSERT_EQ(bare.start(false), "");
        // Declared after the session, so the keychain is destroyed first, while its bus is still
        // there.
        SecretServiceKeychainBackend keychain;
        EXPECT_EQ(everyCall(keychain), unavailable);
    }
    if (previous)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(snapshot(), before);
}

TEST(SecretServiceKeychainBackendUnreachableIntegrationTest, ALostConnectionIsOpenedAgain) {
    zentrova::testing::TempDir nowhere;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (nowhere / "no-bus").string()).c_str(), 1);
    SecretServiceKeychainBackend keychain;
    // A second keychain of the process that is not called while the bus changes must not keep the
    // closed connection in use for the others (the new session's own readiness probe is a third).
    SecretServiceKeychainBackend idle;
    // The first call fails on purpose: the same object must connect later, so a failed attempt may
    // not be remembered for good.
    EXPECT_EQ(keychain.read({testService, "erin"}, nullptr), KeychainStatus::notAvailable);
    {
        SecretServiceTestSession first;
        ASSERT_EQ(first.start(true), "");
        EXPECT_EQ(keychain.add(record("erin", bytes("x"))), KeychainStatus::success);
        EXPECT_EQ(keychain.read({testService, "erin"}, nullptr), KeychainStatus::success);
        EXPECT_EQ(idle.read({testService, "erin"}, nullptr), KeychainStatus::success);
    }
    // The session bus and its keyring went away while the connection was open; a new one comes up.
    EXPECT_EQ(keychain.read({testService, "erin"}, nullptr), KeychainStatus::notAvailable);
    SecretServiceTestSession second;
    ASSERT_EQ(second.start(true), "");
    // Not found is the telling answer: erin was stored in the first keyring only, so this reply
    // comes from the new, empty one, while a dead connection would give notAvailable.
    EXPECT_EQ(keychain.read({testService, "erin"}, nullptr), KeychainStatus::itemNotFound);
    EXPECT_EQ(idle.read({testService, "erin"}, nullptr), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.add(record("erin", bytes("y"))), KeychainStatus::success);
}

// The bus goes away while no keychain is called: the notice of the closed connection is handled by
// whichever keychain is called first on the new bus.
TEST(SecretServiceKeychainBackendUnreachableIntegrationTest, ABusThatWentAwayUnseenIsReplaced) {
    SecretServiceKeychainBackend keychain;
    {
        SecretServiceTestSession first;
        ASSERT_EQ(first.start(true), "");
        // Not found rather than notAvailable shows that the connection was open before the bus
        // goes away at the end of this block.
        EXPECT_EQ(keychain.read({testService, "frank"}, nullptr), KeychainStatus::itemNotFound);
    }
    // Time for GIO to see the connection close and queue its notice.
    std::this_thread::sleep_for(300ms);
    SecretServiceTestSession second;
    ASSERT_EQ(second.start(true), "");
    // A fresh keychain makes the first call on the new bus and so meets the notice; the older one,
    // which was connected to the first bus, must then work as well.
    EXPECT_EQ(SecretServiceKeychainBackend().read({testService, "frank"}, nullptr),
              KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.read({testService, "frank"}, nullptr), KeychainStatus::itemNotFound);
}
