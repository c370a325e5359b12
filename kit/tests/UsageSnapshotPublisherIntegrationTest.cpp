/*
 * Runs the publisher against the local relay and judges it mostly by the relay's request log: how
 * often the key was read and which version each write expected. The transport sits between the two
 * and can slip a rival write in before a write of the publisher, which forces a conflict. Injected
 * faults supply answers that a rival cannot provoke. Versions and log entries build up within a
 * test, so the order of its steps matters.
 */
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/Usage/UsageSnapshotPublisher.hpp"
#include "kit/Usage/UsageSnapshotReader.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "kit/tests/UsageRacingTransport.hpp"
#include "kit/tests/UsageSnapshotFixtures.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Async;
using zentrova::platform::Json;

namespace {

class UsageSnapshotPublisherIntegrationTest : public RelayEndpointFixture {
protected:
    // Each test gets its own transport, with no races pending. Publishers share the object, so
    // setting `races` later also affects publishers made before.
    void SetUp() override { transport = std::make_shared<RacingTransport>(api("t")); }

    UsageSnapshotPublisher publisher(int maxAttempts) {
        return UsageSnapshotPublisher(transport, contentKeys().publicKey, maxAttempts);
    }
    // Counts the reads of m1's key since the last relay reset; listings and other machines' keys
    // are not included.
    std::size_t reads() const { return requests("GET", "/v1/kv/usage.v1.m1").size(); }
    /// The expected versions of the publisher's own writes, in order.
    std::vector<std::int64_t> ownWrites() const {
        // The log holds each body as text, so it is parsed again. Writes are told apart by the
        // value "rival", which means deletions by the publisher count as its own.
        std::vector<std::int64_t> versions;
        for (const auto& r : requests("POST", "/v1/kv")) {
            auto body = zentrova::platform::json::parse(r["body"].get<std::string>());
            if (body["mutations"][0]["value"] != "rival")
                versions.push_back(body["mutations"][0]["version"]);
        }
        return versions;
    }
    void useConflictEncoding(const std::string& encoding) {
        relay.request("POST", "/__kv/conflict-encoding", R"({"encoding":")" + encoding + R"("})");
    }

    std::shared_ptr<RacingTransport> transport;
};

} // namespace

TEST_F(UsageSnapshotPublisherIntegrationTest, AFirstPublicationCreatesTheKey) {
    auto threeTimes = publisher(3);
    auto snapshot = sampleSnapshot("m1");
    // The read finds no key, so the write expects version -1, which stands for "must not exist
    // yet", and creates version 1.
    EXPECT_EQ(run<std::int64_t>([&] { return threeTimes.publish(snapshot); }), 1);
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(ownWrites(), std::vector<std::int64_t>{-1});

    // Every machine's snapshot comes back opened and in machine order; a foreign value is left out.
    auto other = sampleSnapshot("Mac-2");
    EXPECT_EQ(run<std::int64_t>([&] { return threeTimes.publish(other); }), 1);
    auto client = api("t");
    run<KeyValuePutResult>([&] { return client.rawMutate("usage.v1.m3", std::string("not sealed"), -1); });
    UsageSnapshotReader reader(transport, contentKeys().secretKey);
    auto all = run<std::vector<UsageSnapshotEntry>>([&] { return reader.fetchAll(50); });
    // The listing covers three keys but gives two entries. "Mac-2" comes before "m1" because
    // capitals sort first.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (UsageSnapshotEntry{"Mac-2", 1, other}));
    EXPECT_EQ(all[1], (UsageSnapshotEntry{"m1", 1, snapshot}));
}

TEST_F(UsageSnapshotPublisherIntegrationTest, ConflictsInEitherEncodingAreRetriedUpToTheAttempts) {
    auto once = publisher(1);
    auto threeTimes = publisher(3);
    for (const std::string encoding : {"409", "success-false"}) {
        // Without the reset the key's version and the request log of the first encoding would
        // carry over and spoil the counts of the second.
        relay.reset();
        useConflictEncoding(encoding);
        auto snapshot = sampleSnapshot("m1");
        run<std::int64_t>([&] { return once.publish(snapshot); }); // version 1

        // Three conflicts that each name the current version: one read, three writes, then the error.
        transport->races = 3;
        // The key stands at 1 when it is read. The rival makes it 2, so the write expecting 1
        // fails and learns of 2; the rival makes it 3, then 4, and the writes expecting 2 and 3
        // fail as well. The leading -1 and the first of the two reads belong to the publication
        // before.
        auto error = failure([&]() -> Async<void> { co_await threeTimes.publish(snapshot); });
        EXPECT_THROW(std::rethrow_exception(error), UsagePublishError) << encoding;
        EXPECT_EQ(reads(), 2u) << encoding;
        EXPECT_EQ(ownWrites(), (std::vector<std::int64_t>{-1, 1, 2, 3})) << encoding;

        // Two conflicts, and the third attempt wins with the version of the last one.
        transport->races = 2;
        // The key is at 4 now. The rival raises it to 5 and then 6, so the writes expecting 4 and
        // 5 fail; the third expects 6, meets no rival and creates version 7.
        EXPECT_EQ(run<std::int64_t>([&] { return threeTimes.publish(snapshot); }), 7) << encoding;
        EXPECT_EQ(reads(), 3u) << encoding;
    }
}

TEST_F(UsageSnapshotPublisherIntegrationTest, AConflictWithoutAVersionIsReadAgain) {
    auto twice = publisher(2);
    auto none = publisher(0);
    auto snapshot = sampleSnapshot("m1");
    relay.addFault(R"({"match":{"method":"POST","path":"/v1/kv"},"times":1,"status":409,"body":"conflict"})");
    // The injected 409 has a plain body that names no version, so the publisher must read the key
    // again. The refused write left nothing behind, hence the second write also expects -1 and
    // creates version 1.
    EXPECT_EQ(run<std::int64_t>([&] { return twice.publish(snapshot); }), 1);
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(ownWrites(), (std::vector<std::int64_t>{-1, -1}));

    // With no attempts to spare the first conflict ends the publication.
    relay.reset();
    transport->races = 1;
    // Even with zero attempts one write is sent. The rival creates the key just before it, so
    // expecting -1 fails and the error follows at once.
    auto error = failure([&]() -> Async<void> { co_await none.publish(snapshot); });
    EXPECT_THROW(std::rethrow_exception(error), UsagePublishError);
    EXPECT_EQ(ownWrites().size(), 1u);
}

TEST_F(UsageSnapshotPublisherIntegrationTest, RetractingDeletesOnceMoreAfterAConflictAndNeverThrows) {
    auto threeTimes = publisher(3);
    auto snapshot = sampleSnapshot("m1");
    run([&]() -> Async<void> { co_await threeTimes.retract("m1"); });
    // The read finds no entry, so there is nothing to delete and no write is sent.
    EXPECT_EQ(reads(), 1u);
    EXPECT_TRUE(requests("POST", "/v1/kv").empty());

    run<std::int64_t>([&] { return threeTimes.publish(snapshot); });
    relay.addFault(
        R"({"match":{"method":"POST","path":"/v1/kv"},"times":1,"status":409,"json":{"version":9}})");
    run([&]() -> Async<void> { co_await threeTimes.retract("m1"); });
    auto sent = ownWrites();
    // -1 is the publication, 1 the deletion that meets the injected conflict, and 9 the second
    // deletion, which trusts the version named there. The key is really at 1, so the relay refuses
    // that one too and the retraction ends without a third try.
    EXPECT_EQ(sent, (std::vector<std::int64_t>{-1, 1, 9}));
    EXPECT_EQ(requests("POST", "/v1/kv").back()["outcome"], "kv-conflict"); // the entry stays, silently

    // The entry is gone after an undisturbed retraction; a failing relay is swallowed.
    run([&]() -> Async<void> { co_await threeTimes.retract("m1"); });
    EXPECT_EQ(run<std::optional<KeyValueEntry>>([&] { return transport->get("usage.v1.m1"); }), std::nullopt);
    relay.addFault(R"({"match":{"path":"/v1/kv/usage.v1.m1"},"status":500,"json":{"error":"down"}})");
    // This fault has no count and matches the path of the key's read, so the retraction fails at
    // its first step and must still return normally.
    EXPECT_NO_THROW(run([&]() -> Async<void> { co_await threeTimes.retract("m1"); }));
}
