/*
 * Runs the sync of read marks against a test relay and checks both the stored value and the
 * requests made on the way. A sync reads the stored document, merges the local marks into it and
 * writes the result with the version it read, unless the local marks add nothing. The tests
 * provoke conflicts through relay faults and a transport that slips in a rival write. A Node
 * helper seals and opens some documents, so the format is also checked from outside this library.
 */
#include "kit/ReadMarks/ReplyReadSync.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "kit/tests/UsageRacingTransport.hpp"
#include "platform/crypto/Bytes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Async;
using zentrova::platform::Bytes;

namespace {

// Inside single quotes the shell leaves everything alone but the quote itself, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. The JSON arguments
// keep their double quotes this way.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Runs the Node helper that seals and opens account documents as another device does.
std::string node(const std::vector<std::string>& arguments) {
    std::string command =
        "node " +
        shellQuoted(
            (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/account-document.js").string());
    for (const auto& argument : arguments)
        command += " " + shellQuoted(argument);
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::array<char, 4096> buffer{};
    // Reads until fread returns 0, before pclose, so that output longer than the buffer arrives
    // complete and the helper is not stopped by a full pipe.
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

class ReplyReadSyncIntegrationTest : public RelayEndpointFixture {
protected:
    // The test and the sync share one transport, so setting races on it affects the writes the
    // sync makes.
    void SetUp() override {
        transport = std::make_shared<RacingTransport>(api("t"));
        marks = std::make_unique<ReplyReadSync>(transport, keys);
    }

    ReplyReadState sync(const ReplyReadState& local) {
        return run<ReplyReadState>([&] { return marks->sync(local); });
    }
    std::size_t reads() const { return requests("GET", "/v1/kv/zentrova.reply-read.v1").size(); }
    /// The expected versions of our own writes, in order.
    std::vector<std::int64_t> ownWrites() const {
        // The rival's writes are told apart by their value alone. Documents put by store() are
        // counted as well, so a test that uses both has to reset the relay in between.
        std::vector<std::int64_t> versions;
        for (const auto& r : requests("POST", "/v1/kv")) {
            auto body = zentrova::platform::json::parse(r["body"].get<std::string>());
            if (body["mutations"][0]["value"] != "rival")
                versions.push_back(body["mutations"][0]["version"]);
        }
        return versions;
    }
    std::optional<KeyValueEntry> stored() {
        return run<std::optional<KeyValueEntry>>(
            [&] { return transport->get(std::string(ReplyReadState::key)); });
    }
    // Sends -1, the version a sync also sends when nothing is stored yet, so this is meant for a
    // key that has no value. The result of the put is dropped.
    void store(const std::string& value) {
        run<KeyValuePutResult>([&] { return transport->put(std::string(ReplyReadState::key), value, -1); });
    }
    static ReplyReadState one(const std::string& id, std::int64_t through, std::int64_t at) {
        ReplyReadState s;
        s.record(id, through, at);
        return s;
    }

    AccountKeys keys{Bytes(32, 0x42)};
    std::shared_ptr<RacingTransport> transport;
    std::unique_ptr<ReplyReadSync> marks;
};

} // namespace

TEST_F(ReplyReadSyncIntegrationTest, WritesMergesAndSkipsWhatIsAlreadyThere) {
    // An empty state only reads, even with nothing stored.
    EXPECT_TRUE(sync(ReplyReadState()).isEmpty());
    EXPECT_TRUE(ownWrites().empty());

    EXPECT_EQ(sync(one("s1", 3, 10)), one("s1", 3, 10));
    EXPECT_EQ(ownWrites(), std::vector<std::int64_t>{-1});

    // The first write left version 1, which this one has to name. The result holds both sessions,
    // not just the local one.
    const auto merged = sync(one("s2", 8, 11));
    EXPECT_EQ(merged, one("s1", 3, 10).merged(one("s2", 8, 11)));
    EXPECT_EQ(ownWrites(), (std::vector<std::int64_t>{-1, 1}));
    EXPECT_EQ(marks->decode(stored()->value), merged);

    // Covered already: the stored state comes back and nothing is written.
    EXPECT_EQ(sync(one("s2", 7, 99)), merged);
    EXPECT_EQ(sync(ReplyReadState()), merged);
    EXPECT_EQ(ownWrites().size(), 2u);
}

TEST_F(ReplyReadSyncIntegrationTest, ConflictsAreMergedAgainInEitherEncoding) {
    for (const std::string encoding : {"409", "success-false"}) {
        // The reset gives each encoding an empty store, which store() needs for its version -1.
        // The encoding is set after each reset, not before.
        relay.reset();
        relay.request("POST", "/__kv/conflict-encoding", R"({"encoding":")" + encoding + R"("})");
        store(ReplyReadSync::encode(one("s1", 1, 1), keys.contentKeyPair().publicKey));

        // The rival's value is no document: the fresh read cannot open it and the sync stops there.
        transport->races = 1;
        EXPECT_THROW(sync(one("s2", 2, 2)), UsageSnapshotCodecError) << encoding;
        // The write that lost did not replace the rival's value.
        EXPECT_EQ(stored()->value, "rival");

        // Four conflicts in a row end the sync after four writes.
        relay.reset();
        relay.request("POST", "/__kv/conflict-encoding", R"({"encoding":")" + encoding + R"("})");
        // Each fault answers one POST. With four of them and four attempts the sync gives up; a
        // fifth attempt would find no fault left and could succeed.
        for (int i = 0; i < 4; ++i)
            relay.addFault(
                R"({"match":{"method":"POST","path":"/v1/kv"},"times":1,"status":409,"body":"conflict"})");
        EXPECT_THROW(sync(one("s2", 2, 2)), UsagePublishError) << encoding;
        // One read for each write: every attempt starts from a fresh copy of the stored value.
        EXPECT_EQ(reads(), 4u) << encoding;
        EXPECT_EQ(ownWrites().size(), 4u) << encoding;
    }
}

TEST_F(ReplyReadSyncIntegrationTest, AnUpstreamDocumentIsWrittenBackForTheUpstreamKey) {
    store(ReplyReadSync::encode(one("s1", 1, 1), keys.upstreamContentKeyPair().publicKey));
    // The stored document was sealed for the upstream key, and the merged one must be too, or the
    // secret key used below could not open it.
    sync(one("s2", 2, 2));
    const std::string text = node(
        {"open", zentrova::platform::Hex::encode(keys.upstreamContentKeyPair().secretKey), stored()->value});
    // The text is compared exactly, so it also fixes the alphabetical order of the keys and the
    // lack of spaces.
    EXPECT_EQ(text,
              R"({"replies":{"s1":{"through":1,"updatedAt":1},"s2":{"through":2,"updatedAt":2}},"v":1})");
}

TEST_F(ReplyReadSyncIntegrationTest, AnotherDevicesDocumentOpensHere) {
    // updatedAt stands before through here, so decoding must not depend on the order of the
    // fields.
    const std::string sealed = node({"seal", zentrova::platform::Hex::encode(keys.contentKeyPair().publicKey),
                                     "1", R"({"v":1,"replies":{"phone-1":{"updatedAt":5,"through":9}}})"});
    EXPECT_EQ(marks->decode(sealed), one("phone-1", 9, 5));
}
