// The assistant host document against the local relay: which update writes what, sealed to which key,
// with which expected version, and the limit of three writes.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Prefs/AccountDocument.hpp"
#include "kit/Prefs/ZentHostSync.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;

namespace {

const std::string key(ZentHostDocument::kvKey);

/// The relay client with another device of the account that writes `rival` just before our next write.
class RivalTransport final : public UsageKeyValueTransport {
public:
    explicit RivalTransport(PeltoAPI client)
        : api_(std::move(client)) {}

    // Used up by the next put, which is a const method and therefore needs this to be mutable.
    mutable std::optional<std::string> rival;

    Async<std::optional<KeyValueEntry>> get(std::string k) const override { co_return co_await api_.get(k); }
    Async<std::vector<KeyValueEntry>> list(std::string prefix, int limit) const override {
        co_return co_await api_.list(prefix, limit);
    }
    Async<KeyValuePutResult> put(std::string k, std::string value, std::int64_t expected) const override {
        if (rival) {
            // The value is taken out before the write, so one assignment causes one rival write
            // and later retries meet no rival.
            const std::string first = *std::exchange(rival, std::nullopt);
            // Read through a listing, so that the relay's reads of the key stay our own.
            const auto listed = co_await api_.rawList(k, 1);
            // The listing matches by prefix and may return a different key, so the key is
            // compared. With nothing stored the expected version is -1; otherwise it is the
            // current one, so the rival's write goes through.
            const std::int64_t current = listed.empty() || listed[0].key != k ? -1 : listed[0].version;
            co_await api_.rawMutate(k, first, current);
        }
        // Our write keeps the version the caller read earlier. The rival has just changed it, so
        // the relay answers with a conflict.
        co_return co_await api_.put(k, value, expected);
    }
    Async<KeyValuePutResult> remove(std::string k, std::int64_t expected) const override {
        co_return co_await api_.remove(k, expected);
    }

private:
    PeltoAPI api_;
};

// Builds a stored value by hand: the byte 1, then the sealed box, all in Base64. This allows
// plaintexts that ZentHostSync::encode would not produce from a normal document, such as one
// without a version.
std::string zentSeal(std::string_view plaintext, ByteView recipient) {
    Bytes payload{1};
    const Bytes bundle = Box::encrypt(
        ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()), recipient);
    payload.insert(payload.end(), bundle.begin(), bundle.end());
    return Base64Coding::encode(payload);
}

// Runs the real sync code against the relay and judges it by the relay's request log and stored
// value. Tests that need a fresh start call relay.reset(), which clears both.
class ZentHostSyncIntegrationTest : public RelayEndpointFixture {
protected:
    void SetUp() override {
        // The transport comes first because the sync object is built on it. Keeping it as a member
        // lets a test set a rival later.
        transport = std::make_shared<RivalTransport>(api("t"));
        host = std::make_unique<ZentHostSync>(transport, keys);
    }

    ZentHostDocument sync(std::optional<ZentHostUpdate> update) {
        return run<ZentHostDocument>([&] { return host->sync(update); });
    }
    // Runs the update for its error only and gives the code of the named error type; the document
    // is dropped.
    template <typename Error>
    std::optional<typename Error::Code> failure(std::optional<ZentHostUpdate> update) {
        return zentrova::testing::thrownCode<Error>([&] { sync(update); });
    }
    std::optional<KeyValueEntry> stored() {
        return run<std::optional<KeyValueEntry>>([&] { return transport->get(key); });
    }
    /// The stored plaintext and the public key it is sealed to.
    std::pair<std::string, Bytes> storedPlaintext() {
        // Needs a stored value, as the optional is dereferenced unchecked. Opening works for the
        // content key and the upstream key alike, so the recipient tells which one was used.
        auto opened = AccountDocument::openBytes(stored()->value, keys, 1);
        return {std::string(opened.value.begin(), opened.value.end()), opened.recipient};
    }
    // Expects version -1, so the key must not exist yet: reset the relay before storing again. The
    // baseline is taken afterwards, which keeps this write out of ownWrites().
    void store(const std::string& value) {
        run<KeyValuePutResult>([&] { return transport->put(key, value, -1); });
        baseline = writes().size();
    }
    void store(const ZentHostDocument& document) {
        store(ZentHostSync::encode(document, keys.contentPublicKey()));
    }
    /// The expected versions of our writes since the last `store`, rivals' writes left out.
    std::vector<std::int64_t> writes() const {
        std::vector<std::int64_t> versions;
        // Refused writes are in the log as well, so the result counts attempts and not only
        // successes.
        for (const auto& r : requests("POST", "/v1/kv")) {
            const auto mutation =
                zentrova::platform::json::parse(r["body"].get<std::string>())["mutations"][0];
            // Rival writes are recognised by their value, so a test must add that value to
            // rivalValues before it reads the log.
            if (!rivalValues.contains(mutation["value"].get<std::string>()))
                versions.push_back(mutation["version"]);
        }
        return versions;
    }
    // Skips the writes counted by the last store(). A reset clears the log but not the baseline,
    // so after a reset without a store use writes() instead.
    std::vector<std::int64_t> ownWrites() const {
        auto all = writes();
        return {all.begin() + static_cast<std::ptrdiff_t>(baseline), all.end()};
    }
    std::size_t reads() const { return requests("GET", "/v1/kv/" + key).size(); }
    // Makes the relay refuse one write with 409 although nothing has changed there. Calling it
    // several times queues that many refusals.
    void conflictOnce() {
        relay.addFault(
            R"({"match":{"method":"POST","path":"/v1/kv"},"times":1,"status":409,"body":"conflict"})");
    }

    AccountKeys keys{Bytes(32, 0x5C)};
    std::shared_ptr<RivalTransport> transport;
    std::unique_ptr<ZentHostSync> host;
    std::size_t baseline = 0;
    std::set<std::string> rivalValues;
};

} // namespace

// Reading alone must not create a document. The first write expects version -1, meaning that the
// key does not exist yet, and is sealed to the account's content key.
TEST_F(ZentHostSyncIntegrationTest, WithNothingStored) {
    EXPECT_EQ(sync(std::nullopt), ZentHostDocument());
    EXPECT_TRUE(writes().empty());

    EXPECT_EQ(sync(ZentHostUpdate::initial("m1")), ZentHostDocument("m1"));
    EXPECT_EQ(writes(), std::vector<std::int64_t>{-1});
    const auto [text, recipient] = storedPlaintext();
    EXPECT_EQ(text, R"({"v":1,"hostID":"m1"})");
    EXPECT_EQ(recipient, keys.contentPublicKey());

    // A selection without a computer writes a document without a host, also over nothing.
    relay.reset();
    EXPECT_EQ(sync(ZentHostUpdate::selection(std::nullopt)), ZentHostDocument());
    EXPECT_EQ(writes(), std::vector<std::int64_t>{-1});
    EXPECT_EQ(storedPlaintext().first, R"({"v":1})");
}

// Writes happen only when a selection differs from what is stored. An initial choice gives way to
// a stored document even if that has no host, because an empty document is itself a choice.
TEST_F(ZentHostSyncIntegrationTest, UpdatesOverAStoredDocument) {
    struct Case {
        std::string name;
        std::optional<std::string> storedHost;
        std::optional<ZentHostUpdate> update;
        ZentHostDocument result;
        bool writes;
    };
    const std::vector<Case> cases = {
        {"read only", "m1", std::nullopt, ZentHostDocument("m1"), false},
        {"initial over a host", "m1", ZentHostUpdate::initial("m2"), ZentHostDocument("m1"), false},
        {"initial over no host", std::nullopt, ZentHostUpdate::initial("m2"), ZentHostDocument(), false},
        {"same selection", "m1", ZentHostUpdate::selection("m1"), ZentHostDocument("m1"), false},
        {"new selection", "m1", ZentHostUpdate::selection("m2"), ZentHostDocument("m2"), true},
        {"cleared", "m1", ZentHostUpdate::selection(std::nullopt), ZentHostDocument(), true},
        {"chosen", std::nullopt, ZentHostUpdate::selection("m3"), ZentHostDocument("m3"), true},
    };
    for (const auto& c : cases) {
        // Both steps are needed for each row: the reset removes the previous document, and store()
        // succeeds only on an absent key.
        relay.reset();
        store(ZentHostDocument(c.storedHost));
        EXPECT_EQ(sync(c.update), c.result) << c.name;
        // The seeded document has version 1, so a single update is one write that expects 1.
        EXPECT_EQ(ownWrites(), c.writes ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{})
            << c.name;
        EXPECT_EQ(ZentHostDocument::fromJSON(storedPlaintext().first), c.result) << c.name;
    }
    EXPECT_EQ(storedPlaintext().first, R"({"v":1,"hostID":"m3"})");
}

// The rewrite is sealed to the key the old value was sealed to, not to the content key that a
// first write uses.
TEST_F(ZentHostSyncIntegrationTest, AnUpstreamDocumentIsRewrittenForTheUpstreamKey) {
    store(ZentHostSync::encode(ZentHostDocument("m1"), keys.upstreamContentKeyPair().publicKey));
    EXPECT_EQ(sync(ZentHostUpdate::selection("m2")), ZentHostDocument("m2"));
    const auto [text, recipient] = storedPlaintext();
    EXPECT_EQ(text, R"({"v":1,"hostID":"m2"})");
    EXPECT_EQ(recipient, keys.upstreamContentKeyPair().publicKey);
}

TEST_F(ZentHostSyncIntegrationTest, ConflictsRereadAndDecideAgain) {
    // Each attempt reads and then writes, so three refusals make three reads and three writes,
    // after which the sync gives up with conflictLimit.
    for (int i = 0; i < 3; ++i)
        conflictOnce();
    EXPECT_EQ(failure<ZentHostSync::Failure>(ZentHostUpdate::selection("m1")),
              ZentHostSync::Failure::Code::conflictLimit);
    EXPECT_EQ(reads(), 3u);
    EXPECT_EQ(writes().size(), 3u);

    relay.reset();
    conflictOnce();
    conflictOnce();
    // The third attempt succeeds. All three expect -1 because the refusals were faked and nothing
    // had been stored in between.
    EXPECT_EQ(sync(ZentHostUpdate::selection("m1")), ZentHostDocument("m1"));
    EXPECT_EQ(writes(), (std::vector<std::int64_t>{-1, -1, -1}));
    EXPECT_EQ(stored()->version, 1);

    // Another device chose first: the initial choice re-reads, finds that choice and leaves it.
    relay.reset();
    const std::string theirs = ZentHostSync::encode(ZentHostDocument("m9"), keys.contentPublicKey());
    rivalValues.insert(theirs);
    // The first read finds nothing, the rival's m9 lands just before our write, and that write is
    // refused. The second read finds m9, and an initial choice does not replace it: two reads and
    // one write.
    transport->rival = theirs;
    EXPECT_EQ(sync(ZentHostUpdate::initial("m1")), ZentHostDocument("m9"));
    EXPECT_EQ(writes(), std::vector<std::int64_t>{-1});
    // Checked before stored(), which reads the same key through the relay and would add to the
    // count.
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(stored()->value, theirs);
}

// A value that cannot be read must make the sync fail and not count as absent, since otherwise an
// update would overwrite data it could not understand.
TEST_F(ZentHostSyncIntegrationTest, AStoredValueThatDoesNotOpenStaysAsItIs) {
    const std::vector<std::optional<ZentHostUpdate>> updates = {std::nullopt, ZentHostUpdate::initial("m1"),
                                                                ZentHostUpdate::selection("m1"),
                                                                ZentHostUpdate::selection(std::nullopt)};
    const std::string schema2 = zentSeal(R"({"v":2,"hostID":"m1"})", keys.contentPublicKey());
    // This one opens and decodes but has version 2. Even a sync without an update fails on it, so
    // the version is checked before the update is considered.
    store(schema2);
    for (const auto& update : updates)
        EXPECT_EQ(failure<ZentHostSync::Failure>(update), ZentHostSync::Failure::Code::unsupportedSchema);

    // Keys made from different secret bytes cannot open what is sealed for the other account,
    // which shows up as a failed authentication.
    const AccountKeys stranger(Bytes(32, 0x01));
    EXPECT_EQ(stored()->value, schema2);
    relay.reset();
    store(ZentHostSync::encode(ZentHostDocument("m1"), stranger.contentPublicKey()));
    EXPECT_EQ(failure<BoxError>(ZentHostUpdate::selection("m2")), BoxError::Code::authenticationFailed);
    relay.reset();
    // Here the box opens, but the document inside lacks its version, so the error comes from JSON
    // decoding.
    store(zentSeal(R"({"hostID":"m1"})", keys.contentPublicKey()));
    EXPECT_EQ(failure<zentrova::platform::JsonError>(ZentHostUpdate::selection("m2")),
              zentrova::platform::JsonError::Code::missingKey);
    relay.reset();
    // Fails at the earliest step, since the text is not Base64 and there is nothing to unseal.
    store(std::string("%%%"));
    EXPECT_EQ(failure<UsageSnapshotCodecError>(ZentHostUpdate::selection("m2")),
              UsageSnapshotCodecError::Code::invalidBase64);
    EXPECT_TRUE(ownWrites().empty());
    EXPECT_EQ(stored()->value, "%%%");
}
