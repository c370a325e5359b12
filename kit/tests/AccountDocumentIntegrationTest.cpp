// The read-merge-write loop of account documents against the local relay, with the hidden list as the
// document: what is written, with which expected version, and what is never overwritten.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Prefs/AccountDocument.hpp"
#include "kit/Prefs/HiddenListCodec.hpp"
#include "kit/Prefs/HiddenListSync.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;

namespace {

// Builds an account document by hand: one format byte in front of the box bundle, all of it in
// base64. The format byte is not part of what is sealed, so a case can pass 2 and still hold a
// bundle the account's key would open.
std::string accountSeal(std::string_view plaintext, ByteView recipient, std::uint8_t format = 1) {
    Bytes payload{format};
    const Bytes bundle = Box::encrypt(
        ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()), recipient);
    payload.insert(payload.end(), bundle.begin(), bundle.end());
    return Base64Coding::encode(payload);
}

// A list with a single hidden session. The time decides which side wins when two lists name the
// same session, so tests choose it to be older or newer than what is stored.
HiddenList hiding(const std::string& sessionID, std::int64_t at) {
    HiddenList list;
    list.setSession(sessionID, true, at);
    return list;
}

// Runs the real sync through a PeltoAPI against the relay and then judges it by the relay's
// request journal. Reads and expected versions come from that journal, so refused writes are
// counted along with accepted ones.
class AccountDocumentIntegrationTest : public RelayEndpointFixture {
protected:
    void SetUp() override {
        transport = std::make_shared<PeltoAPI>(api("t"));
        relay.request("POST", "/__kv/conflict-encoding", R"({"encoding":"409"})");
    }

    HiddenList sync(const HiddenList& local, int maxAttempts = 3) {
        const HiddenListSync hidden(transport, keys, maxAttempts);
        return run<HiddenList>([&] { return hidden.sync(local); });
    }
    // Returns the error only if it has the type asked for; another exception type escapes and
    // fails the test by itself. A sync that succeeds records a failure and gives nullopt.
    template <typename Error>
    std::optional<Error> syncFailure(const HiddenList& local, int maxAttempts = 3) {
        try {
            sync(local, maxAttempts);
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "the sync did not fail as expected";
        return std::nullopt;
    }
    // stored() fetches the same key through the same transport, so take this count before calling
    // it.
    std::size_t reads() const { return requests("GET", "/v1/kv/" + std::string(HiddenList::kvKey)).size(); }
    /// The expected version of every write, in order.
    std::vector<std::int64_t> writes() const {
        // The journal keeps each request body as a string, so it is parsed here a second time. The
        // version is read from the first mutation of each request.
        std::vector<std::int64_t> versions;
        for (const auto& r : requests("POST", "/v1/kv"))
            versions.push_back(
                zentrova::platform::json::parse(r["body"].get<std::string>())["mutations"][0]["version"]);
        return versions;
    }
    // Gives nullopt when the relay has no entry for the key, which is how a test shows that no
    // write landed.
    std::optional<KeyValueEntry> stored() {
        return run<std::optional<KeyValueEntry>>(
            [&] { return transport->get(std::string(HiddenList::kvKey)); });
    }
    /// Stores a value as another device would, outside the journal's count of our writes.
    void store(const std::string& value) {
        // Expecting -1 means that no entry exists yet, so this needs a relay on which the key was
        // not written. The value then gets version 1, which the next write has to expect.
        run<KeyValuePutResult>([&] { return transport->put(std::string(HiddenList::kvKey), value, -1); });
        baseline = requests("POST", "/v1/kv").size();
    }
    // Needs a store() since the last relay reset, because baseline must not exceed the number of
    // writes in the journal.
    std::vector<std::int64_t> ownWrites() const {
        auto all = writes();
        return {all.begin() + static_cast<std::ptrdiff_t>(baseline), all.end()};
    }
    // The body is spliced into the fault as it stands, so it must be a complete JSON value with
    // its own quotes. One call refuses one write; a test that needs three refusals calls it three
    // times.
    void conflictOnce(const std::string& body) {
        relay.addFault(R"({"match":{"method":"POST","path":"/v1/kv"},"times":1,"status":409,"body":)" + body +
                       "}");
    }

    AccountKeys keys{Bytes(32, 0x37)};
    std::shared_ptr<PeltoAPI> transport;
    std::size_t baseline = 0;
};

} // namespace

TEST_F(AccountDocumentIntegrationTest, NothingStoredIsWrittenForTheContentKeyWithNoVersion) {
    EXPECT_EQ(sync(hiding("s1", 10)), hiding("s1", 10));
    EXPECT_EQ(writes(), std::vector<std::int64_t>{-1});
    const auto opened =
        AccountDocument::open(stored()->value, keys, HiddenListCodec::formatByte, HiddenListCodec::parse);
    EXPECT_EQ(opened.value, hiding("s1", 10));
    EXPECT_EQ(opened.recipient, keys.contentKeyPair().publicKey);

    // A merge that equals what is stored writes nothing and answers the stored list.
    EXPECT_EQ(sync(hiding("s1", 3)), hiding("s1", 10));
    EXPECT_EQ(sync(HiddenList()), hiding("s1", 10));
    // Still only the first write: s1 at time 3 loses to s1 at time 10, and an empty list adds
    // nothing.
    EXPECT_EQ(writes().size(), 1u);

    // A later change is merged in and written over the stored version.
    const auto merged = sync(hiding("s2", 4));
    EXPECT_EQ(merged, hiding("s1", 10).merged(hiding("s2", 4)));
    // The first write created version 1, so the second expects 1 and leaves version 2.
    EXPECT_EQ(writes(), (std::vector<std::int64_t>{-1, 1}));
    EXPECT_EQ(stored()->version, 2);
}

TEST_F(AccountDocumentIntegrationTest, AnUpstreamValueIsWrittenBackForTheUpstreamKey) {
    store(HiddenListCodec::encode(hiding("old", 1), keys.upstreamContentKeyPair().publicKey));
    EXPECT_EQ(sync(hiding("new", 2)), hiding("old", 1).merged(hiding("new", 2)));
    EXPECT_EQ(ownWrites(), std::vector<std::int64_t>{1});
    const std::string value = stored()->value;
    // Failing with the content key proves that the merged list kept its upstream recipient. A
    // device that opens the document with the upstream key can therefore still read it after our
    // write.
    EXPECT_THROW(HiddenListCodec::decode(value, keys.contentKeyPair().secretKey), BoxError);
    EXPECT_EQ(HiddenListCodec::decode(value, keys.upstreamContentKeyPair().secretKey),
              hiding("old", 1).merged(hiding("new", 2)));
}

TEST_F(AccountDocumentIntegrationTest, ThreeConflictsGiveThreeReadsAndThreeWrites) {
    for (int i = 0; i < 3; ++i)
        conflictOnce(R"("conflict")");
    EXPECT_TRUE(syncFailure<UsagePublishError>(hiding("s", 1), 3));
    EXPECT_EQ(reads(), 3u);
    // The refusals name no version and each fresh read finds nothing, so every attempt expects -1
    // again.
    EXPECT_EQ(writes(), (std::vector<std::int64_t>{-1, -1, -1}));
    EXPECT_FALSE(stored());

    // Below one attempt is one attempt.
    relay.reset();
    // One refusal more than the single attempt uses up, so that a second attempt would show in the
    // counts instead of succeeding.
    for (int i = 0; i < 2; ++i)
        conflictOnce(R"("conflict")");
    EXPECT_TRUE(syncFailure<UsagePublishError>(hiding("s", 1), 0));
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(writes().size(), 1u);
}

TEST_F(AccountDocumentIntegrationTest, AReportedVersionIsExpectedWhenTheFreshReadFindsNothing) {
    // The refusal names version 5 while nothing is stored: the next write expects 5, which the relay
    // refuses in turn with the truth (no entry), and the third write expects that and lands.
    conflictOnce(R"("{\"key\":\"zentrova.hidden.v1\",\"version\":5}")");
    EXPECT_EQ(sync(hiding("s", 1), 3), hiding("s", 1));
    EXPECT_EQ(reads(), 3u);
    EXPECT_EQ(writes(), (std::vector<std::int64_t>{-1, 5, -1}));
    // The reported 5 was only an expectation; the entry that finally lands is numbered from the
    // relay's own state, as a first version.
    EXPECT_EQ(stored()->version, 1);
}

TEST_F(AccountDocumentIntegrationTest, AValueThatDoesNotOpenIsNeverOverwritten) {
    const AccountKeys stranger(Bytes(32, 0x99));
    struct Case {
        std::string name;
        std::string value;
    };
    // Each value fails at its own stage: base64, format byte, opening the box, or reading the list
    // inside. The checks after the loop pick entries 0, 1 and 4 by position, so add new cases at
    // the end.
    const std::vector<Case> cases = {
        {"schema 2", accountSeal(R"({"v":2,"sessions":{},"folders":{}})", keys.contentPublicKey())},
        {"format byte 2", accountSeal(hiding("x", 1).json(), keys.contentPublicKey(), 2)},
        {"another account's key", HiddenListCodec::encode(hiding("x", 1), stranger.contentPublicKey())},
        {"not base64", "%%%"},
        {"empty", ""},
        {"not a hidden list", accountSeal(R"({"v":1})", keys.contentPublicKey())},
    };
    for (const auto& c : cases) {
        relay.reset();
        store(c.value);
        EXPECT_THROW(sync(hiding("s", 1)), std::exception) << c.name;
        EXPECT_EQ(stored()->value, c.value) << c.name;
        // An unchanged version also rules out that the same value was written back.
        EXPECT_EQ(stored()->version, 1) << c.name;
        EXPECT_TRUE(ownWrites().empty()) << c.name;
    }

    // The loop accepts any exception; from here on the exact error is checked. Each store() needs
    // the reset before it, since it expects an absent entry.
    relay.reset();
    store(cases[0].value);
    EXPECT_EQ(syncFailure<UsageSnapshotCodecError>(hiding("s", 1)),
              UsageSnapshotCodecError::unsupportedSchema(2));
    relay.reset();
    store(cases[1].value);
    EXPECT_EQ(syncFailure<UsageSnapshotCodecError>(hiding("s", 1)),
              UsageSnapshotCodecError::unsupportedFormat(2));
    relay.reset();
    store(cases[4].value);
    // There is no first byte to report, so the error carries nullopt instead of a format number.
    EXPECT_EQ(syncFailure<UsageSnapshotCodecError>(hiding("s", 1)),
              UsageSnapshotCodecError::unsupportedFormat(std::nullopt));
}
