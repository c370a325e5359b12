// The V2 usage snapshot against the local relay: publishing by compare-and-set, reading every
// computer's entries in both formats, and values exchanged with another writer
// (testing/relay/usage-writer.js: Node's own zlib and tweetnacl).

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Realtime/RealtimeModels.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageSnapshotMultiReader.hpp"
#include "kit/Usage/UsageSnapshotPublisher.hpp"
#include "kit/Usage/UsageSnapshotV2Codec.hpp"
#include "kit/Usage/UsageSnapshotV2CodecError.hpp"
#include "kit/Usage/UsageSnapshotV2Publisher.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "kit/tests/UsageRacingTransport.hpp"
#include "kit/tests/UsageSnapshotV2Fixtures.hpp"
#include "platform/Files.hpp"
#include "platform/process/BoundedCommandProcess.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Async;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;
using zentrova::testing::thrownCode;

namespace {

// Runs publishers, readers and a Node writer against one relay, and judges them by the stored
// values and by the requests in the relay's journal. The publishers and readers share one
// RacingTransport, whose `races` counter lets a rival write get in ahead of that many of the
// publisher's writes. Tests set `races` just before the call it is meant for. The journal keeps
// growing within a test, so the expected lists are cumulative until relay.reset() empties journal
// and store.
class UsageSnapshotV2IntegrationTest : public RelayEndpointFixture {
protected:
    void SetUp() override {
        transport = std::make_shared<RacingTransport>(api("t"));
        auto relayDir = zentrova::testing::TestEnvironment::sourceDir() / "testing/relay";
        writerScript = (relayDir / "usage-writer.js").string();
        // The failure is recorded without ending the test, so tests that never start the Node
        // writer still give their own results.
        if (!std::filesystem::exists(relayDir / "node_modules/tweetnacl"))
            ADD_FAILURE() << "tweetnacl is not installed in " << relayDir << "; run scripts/install-deps";
    }

    // Uses the fixture's shared transport, so that `races` set by a test applies to the
    // publisher's writes.
    UsageSnapshotV2Publisher publisher(int maxAttempts) const {
        return UsageSnapshotV2Publisher(transport, contentKeys().publicKey, maxAttempts);
    }
    // Counts the journal's GET requests for one key. A lookup through entry() is also a read on
    // the shared transport, so check the count before calling it.
    std::size_t reads(const std::string& key = "usage.v2.m1") const {
        return requests("GET", "/v1/kv/" + key).size();
    }
    /// The expected versions of the publisher's own writes, in order.
    std::vector<std::int64_t> ownWrites() const {
        // The rival's writes land in the same journal and are told apart by their value, "rival".
        // A deletion carries another value, so it is listed here too, which the retraction test
        // relies on.
        std::vector<std::int64_t> versions;
        for (const auto& r : requests("POST", "/v1/kv")) {
            auto body = json::parse(r["body"].get<std::string>());
            if (body["mutations"][0]["value"] != "rival")
                versions.push_back(body["mutations"][0]["version"]);
        }
        return versions;
    }
    // Goes through a client of its own, not the racing transport, so it uses up no race. The
    // expected version -1 stands for a key that does not exist yet, as in a publisher's first
    // write.
    void write(const std::string& key, const std::string& value) {
        auto client = api("t");
        run<KeyValuePutResult>([&] { return client.rawMutate(key, value, -1); });
    }
    std::optional<KeyValueEntry> entry(const std::string& key) {
        return run<std::optional<KeyValueEntry>>([&] { return transport->get(key); });
    }

    /// Runs the other writer with `input` in a file; its JSON line, or null after a failure.
    Json writer(std::vector<std::string> arguments, const std::string& input) {
        // Each call overwrites the same input file, so calls must follow one another. The stream
        // is a temporary that closes at the end of its statement, which puts the whole text on
        // disk before the process starts.
        auto file = dir / "input";
        std::ofstream(file, std::ios::binary) << input;
        std::vector<std::string> all = {"node", writerScript};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back("--input");
        all.push_back(file.string());
        // `env` finds node through PATH, and the arguments are passed as a list with no shell
        // between, so keys and URLs need no quoting. The time limit keeps a hanging script from
        // blocking the run.
        auto outcome = zentrova::platform::BoundedCommandProcess::run("/usr/bin/env", all, std::nullopt,
                                                                      std::chrono::seconds(30));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
        return json::tryParse(outcome.standardOutput).value_or(Json());
    }

    std::shared_ptr<RacingTransport> transport;
    std::string writerScript;
    zentrova::testing::TempDir dir;
};

// The writer script takes its keys as Base64 text on the command line.
std::string keyText(const zentrova::platform::Bytes& key) {
    return Base64Coding::encode(key);
}

} // namespace

TEST_F(UsageSnapshotV2IntegrationTest, PublishingWritesAtTheCurrentVersionAndRetriesConflicts) {
    auto threeTimes = publisher(3);
    auto snapshot = sampleSnapshotV2("m1");
    EXPECT_EQ(run<std::int64_t>([&] { return threeTimes.publish(snapshot); }), 1);
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(ownWrites(), std::vector<std::int64_t>{-1});
    // The stored value is the fitted snapshot, not the one handed in, so the expected side has to
    // go through fitting as well.
    EXPECT_EQ(UsageSnapshotV2Codec::decode(entry("usage.v2.m1")->value, contentKeys().secretKey),
              snapshot.fitting(65536));

    // The relay can report a conflict as HTTP 409 or as a reply that says success is false. Both
    // must lead to the same reads and writes.
    for (const std::string encoding : {"409", "success-false"}) {
        relay.reset();
        relay.request("POST", "/__kv/conflict-encoding", R"({"encoding":")" + encoding + R"("})");
        auto once = publisher(1);
        run<std::int64_t>([&] { return once.publish(snapshot); }); // version 1

        // Three conflicts that each name the current version: one read, three writes, then the error.
        transport->races = 3;
        // The entry is at version 1 when this starts. The rival moves it to 2, 3 and 4 ahead of
        // our writes, which expect 1, 2 and 3, so each one fails and the entry ends at 4.
        auto error = failure([&]() -> Async<void> { co_await threeTimes.publish(snapshot); });
        EXPECT_THROW(std::rethrow_exception(error), UsagePublishError) << encoding;
        // One read belongs to the first publish and one to this call. The retries take the version
        // from the conflict reply instead of reading again.
        EXPECT_EQ(reads(), 2u) << encoding;
        EXPECT_EQ(ownWrites(), (std::vector<std::int64_t>{-1, 1, 2, 3})) << encoding;

        // Two conflicts, and the third write wins with the version the second one named.
        transport->races = 2;
        // Starting from version 4, the rival makes 5 and 6. Our writes expecting 4 and 5 fail, the
        // one expecting 6 succeeds, and the new version is 7.
        EXPECT_EQ(run<std::int64_t>([&] { return threeTimes.publish(snapshot); }), 7) << encoding;
        EXPECT_EQ(ownWrites(), (std::vector<std::int64_t>{-1, 1, 2, 3, 4, 5, 6})) << encoding;
    }
}

TEST_F(UsageSnapshotV2IntegrationTest, AConflictWithoutAVersionIsReadAgainAndTooFewAttemptsCountAsOne) {
    auto snapshot = sampleSnapshotV2("m1");
    // The reply's body is plain text and names no version, so the publisher has to read the key
    // again. The fault lasts for one request and stores nothing, which is why the second write
    // still expects -1.
    relay.addFault(R"({"match":{"method":"POST","path":"/v1/kv"},"times":1,"status":409,"body":"conflict"})");
    auto twice = publisher(2);
    EXPECT_EQ(run<std::int64_t>([&] { return twice.publish(snapshot); }), 1);
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(ownWrites(), (std::vector<std::int64_t>{-1, -1}));

    // Zero and negative limits are raised to one attempt, so a single race is enough to make
    // publishing fail after one write.
    for (int attempts : {0, -5}) {
        relay.reset();
        auto fewer = publisher(attempts);
        EXPECT_EQ(fewer.maxAttempts(), 1);
        transport->races = 1;
        auto error = failure([&]() -> Async<void> { co_await fewer.publish(snapshot); });
        EXPECT_THROW(std::rethrow_exception(error), UsagePublishError);
        EXPECT_EQ(ownWrites().size(), 1u) << attempts;
    }

    // A snapshot whose sealed text would be too large is refused before any request.
    relay.reset();
    // Random letters hardly compress: 62 symbols carry almost 6 bits each, so 300,000 of them
    // still need over 220,000 bytes, where one repeated letter would shrink to very little. The
    // fixed seed keeps the text the same in each run. The text goes into the machine id because
    // fitting cuts sections and leaves the id whole.
    std::mt19937 random(5);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string id;
    for (int i = 0; i < 300000; ++i)
        id += alphabet[random() % alphabet.size()];
    auto threeTimes = publisher(3);
    auto huge = sampleSnapshotV2(id);
    auto error = failure([&]() -> Async<void> { co_await threeTimes.publish(huge); });
    try {
        std::rethrow_exception(error);
    } catch (const UsageSnapshotV2CodecError& e) {
        EXPECT_EQ(e.code, UsageSnapshotV2CodecError::Code::tooLarge);
    }
    // An empty journal shows that the size is checked before even the read of the current version.
    EXPECT_TRUE(journal().empty());
}

TEST_F(UsageSnapshotV2IntegrationTest, RetractingDeletesOnceMoreAfterAConflictAndNeverThrows) {
    auto threeTimes = publisher(3);
    // With no entry there is nothing to delete, so one read is made and no write follows.
    run([&]() -> Async<void> { co_await threeTimes.retract("m1"); });
    EXPECT_EQ(reads(), 1u);
    EXPECT_TRUE(requests("POST", "/v1/kv").empty());

    run<std::int64_t>([&] { return threeTimes.publish(sampleSnapshotV2("m1")); });
    // Published at version 1, the entry is moved to 2 and then 3 by the rival, so deletions
    // expecting 1 and 2 both fail. There is no third try although the publisher allows three
    // attempts, as retracting has its own limit of two.
    transport->races = 2; // both deletions meet a rival: the entry stays, quietly
    run([&]() -> Async<void> { co_await threeTimes.retract("m1"); });
    EXPECT_EQ(ownWrites(), (std::vector<std::int64_t>{-1, 1, 2}));
    EXPECT_EQ(entry("usage.v2.m1")->value, "rival");

    // The entry is at 3 and the rival makes it 4. The deletion expecting 3 fails and the one
    // expecting 4 removes the entry.
    transport->races = 1; // one conflict naming the version: the second deletion removes it
    run([&]() -> Async<void> { co_await threeTimes.retract("m1"); });
    EXPECT_EQ(ownWrites(), (std::vector<std::int64_t>{-1, 1, 2, 3, 4}));
    EXPECT_EQ(entry("usage.v2.m1"), std::nullopt);

    // Without a `times` limit the fault keeps answering, so the read that opens the retraction
    // already fails, and that error must not reach the caller.
    relay.addFault(R"({"match":{"pathPrefix":"/v1/kv"},"status":500,"json":{"error":"down"}})");
    EXPECT_NO_THROW(run([&]() -> Async<void> { co_await threeTimes.retract("m1"); }));
}

TEST_F(UsageSnapshotV2IntegrationTest, TheReaderGathersEveryComputerInBothFormats) {
    auto reader = UsageSnapshotMultiReader(transport, contentKeys().secretKey);
    auto empty = run<UsageFetchResult>([&] { return reader.fetchDetailed(50); });
    EXPECT_EQ(empty, UsageFetchResult{});

    auto m1 = sampleSnapshotV2("m1");
    // m1 is published in both formats and m2 in the first format alone, so one listing covers a V2
    // entry that hides its V1 twin and a V1 entry that stands for itself.
    auto v2Publisher = publisher(3);
    run<std::int64_t>([&] { return v2Publisher.publish(m1); });
    UsageSnapshotPublisher v1Publisher(transport, contentKeys().publicKey, 3);
    run<std::int64_t>([&] { return v1Publisher.publish(sampleSnapshot("m1")); });
    auto m2 = sampleSnapshot("m2");
    run<std::int64_t>([&] { return v1Publisher.publish(m2); });
    run<std::int64_t>([&] { return v1Publisher.publish(m2); }); // version 2

    // Keys that are no usage entries, and three unusable values.
    write("usage.v2.", "x");
    write("usage.v3.m1", "x");
    write("usage.config", "x");
    write("usage.v2.bad", "not sealed");
    // A fixed seed gives another account's key pair. The value is properly sealed but cannot be
    // opened with this account's secret key.
    auto otherAccount = Box::keyPair(zentrova::platform::Bytes(32, 9));
    write("usage.v2.m3", UsageSnapshotV2Codec::encode(sampleSnapshotV2("m3"), otherAccount.publicKey));
    // This value opens and decodes, but it names machine m9 under the key of m4. An entry counts
    // only if both agree.
    write("usage.v2.m4", UsageSnapshotV2Codec::encode(sampleSnapshotV2("m9"), contentKeys().publicKey));

    auto result = run<UsageFetchResult>([&] { return reader.fetchDetailed(50); });
    // The three are bad, m3 and m4. The keys that are no usage entries are passed over without
    // being counted, and so is m1's hidden V1 entry.
    EXPECT_EQ(result.skipped, 3u);
    ASSERT_EQ(result.machines.size(), 2u);
    EXPECT_EQ(result.machines[0],
              (UsageMachineSnapshot{"m1", UsageSnapshotOrigin::v2, 1, m1.fitting(65536)}));
    EXPECT_EQ(result.machines[1].machineId, "m2");
    EXPECT_EQ(result.machines[1].origin, UsageSnapshotOrigin::v1Only);
    EXPECT_EQ(result.machines[1].version, 2);
    EXPECT_EQ(result.machines[1].snapshot, UsageSnapshotV2::fromV1(m2).normalized());
    EXPECT_EQ(run<std::vector<UsageMachineSnapshot>>([&] { return reader.fetchAll(50); }), result.machines);
    auto url = requests("GET", "/v1/kv").back()["url"].get<std::string>();
    EXPECT_NE(url.find("prefix=usage."), std::string::npos) << url;
    EXPECT_NE(url.find("limit=50"), std::string::npos) << url;

    // The book follows the realtime changes: a removal of the V2 entry falls back to the V1 one.
    auto book = run<UsageSnapshotMultiBook>([&] { return reader.fetchBook(50); });
    // The book keeps m1's V1 entry beside the V2 one, although fetchDetailed shows m1 once. That
    // is what lets a later removal fall back without another fetch.
    EXPECT_EQ(book.v1().size(), 2u);
    EXPECT_EQ(book.v2().size(), 1u);
    // A change without a value is a removal. Its version, 9, is above the stored version 1, so the
    // book accepts it.
    for (const auto& change : reader.changes(std::vector<RealtimeKVChange>{{"usage.v2.m1", std::nullopt, 9}}))
        EXPECT_TRUE(book.apply(change));
    EXPECT_EQ(book.machines()[0].origin, UsageSnapshotOrigin::v1Only);
}

TEST_F(UsageSnapshotV2IntegrationTest, ValuesOfAnotherWriterOpenAndOursOpenThere) {
    auto snapshot = sampleSnapshotV2("m5", {fullSection("claude"), fullSection("kimi", 3, 3, 3)});
    auto jsonText = UsageSnapshotV2Codec::canonicalJSON(snapshot);
    const auto publicKey = keyText(contentKeys().publicKey);
    // The second byte of a zlib header reflects the compression level: 7801 for level 1 and 78da
    // for level 9. Decoding must accept both, not just the header our own encoder writes.
    for (const auto& [level, header] :
         std::vector<std::pair<std::string, std::string>>{{"1", "7801"}, {"9", "78da"}}) {
        auto sealed = writer({"seal", "--public-key", publicKey, "--level", level, "--relay", relay.baseURL(),
                              "--token", "t", "--key", "usage.v2.m5"},
                             jsonText);
        EXPECT_EQ(sealed["header"], header);
        EXPECT_EQ(sealed["put"]["status"], 200);
        EXPECT_EQ(UsageSnapshotV2Codec::decode(sealed["value"].get<std::string>(), contentKeys().secretKey),
                  snapshot.fitting(65536))
            << level;
    }
    // Both rounds of the loop wrote to the same key, so the second one replaced version 1.
    EXPECT_EQ(entry("usage.v2.m5")->version, 2);
    auto plain = writer({"seal", "--public-key", publicKey, "--format", "1"}, jsonText);
    EXPECT_EQ(UsageSnapshotV2Codec::decode(plain["value"].get<std::string>(), contentKeys().secretKey),
              snapshot.fitting(65536));
    // The sealing is one that decode has just accepted, but the JSON inside is a first-format
    // snapshot. The refusal therefore concerns the schema and not the encryption.
    auto v1 = writer({"seal", "--public-key", publicKey, "--format", "1"},
                     UsageSnapshotCodec::canonicalJSON(sampleSnapshot("m5")));
    EXPECT_EQ(thrownCode<UsageSnapshotV2CodecError>([&] {
                  UsageSnapshotV2Codec::decode(v1["value"].get<std::string>(), contentKeys().secretKey);
              }),
              UsageSnapshotV2CodecError::Code::unsupportedSchema);

    // The reader finds the other writer's entry; ours opens with Node's zlib.
    auto reader = UsageSnapshotMultiReader(transport, contentKeys().secretKey);
    auto machines = run<std::vector<UsageMachineSnapshot>>([&] { return reader.fetchAll(10); });
    ASSERT_EQ(machines.size(), 1u);
    EXPECT_EQ(machines[0].version, 2);
    // The opposite direction: Node opens a value that we sealed. 789c is the zlib header of the
    // default level, and the JSON must match our canonical text byte for byte.
    auto ours = writer({"open", "--secret-key", keyText(contentKeys().secretKey)},
                       UsageSnapshotV2Codec::encode(snapshot, contentKeys().publicKey));
    EXPECT_EQ(ours["format"], 2);
    EXPECT_EQ(ours["header"], "789c");
    EXPECT_EQ(ours["json"], jsonText);
}
