/*
 * Pins down the sealed text of first-format snapshots: Base64 over a format byte and a sealed box
 * that holds canonical JSON. Round trips check what the encoder writes, and payloads built by hand
 * spoil one layer at a time to show which error that layer raises. The date, key and staleness
 * helpers are tested directly. The tests share no state but the fixed key pair, so they can run in
 * any order.
 */
#include "kit/Usage/UsageSnapshotCodec.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/tests/UsageSnapshotFixtures.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;
using zentrova::platform::Bytes;
using zentrova::platform::JsonError;
namespace json = zentrova::platform::json;

namespace {

// Builds the layers by hand: the format byte, then the box, then Base64 over both. A test can so
// pair any format byte with any plaintext and reach a check that the encoder's own output would
// pass.
std::string sealedText(std::uint8_t format, const std::string& plain) {
    auto sealed = Box::encrypt(zentrova::platform::bytesOf(plain), contentKeys().publicKey);
    Bytes payload{format};
    payload.insert(payload.end(), sealed.begin(), sealed.end());
    return Base64Coding::encode(payload);
}

// Only codec errors are caught. A BoxError or JsonError leaves the function and fails the calling
// test, so a match also proves which layer complained. The value returned after ADD_FAILURE only
// satisfies the return type, as the test has failed by then.
UsageSnapshotCodecError usageCodecError(const std::string& text) {
    try {
        UsageSnapshotCodec::decode(text, contentKeys().secretKey);
    } catch (const UsageSnapshotCodecError& e) {
        return e;
    }
    ADD_FAILURE() << "no codec error for " << text;
    return UsageSnapshotCodecError::invalidBase64();
}

} // namespace

TEST(UsageSnapshotCodecTest, SealsTheCanonicalJSONAndOpensItAgain) {
    auto snapshot = sampleSnapshot("m1");
    // The block runs from one hour before the base time to four hours after it. Its two empty
    // members must leave no trace in the JSON, not even a null.
    snapshot.activeBlock = UsageSnapshot::ActivityBlock{snapshotTime(-3600s),
                                                        snapshotTime(14400s),
                                                        std::nullopt,
                                                        500,
                                                        0.5,
                                                        12.5,
                                                        240,
                                                        std::nullopt,
                                                        3.0,
                                                        true};
    auto text = UsageSnapshotCodec::encode(snapshot, contentKeys().publicKey);
    auto payload = Base64Coding::decode(text);
    // One byte is the format and Box::overhead is what sealing adds, so anything longer proves
    // that the box holds some plaintext.
    ASSERT_GT(payload.size(), 1u + Box::overhead);
    EXPECT_EQ(payload[0], 0x01);
    EXPECT_EQ(UsageSnapshotCodec::decode(text, contentKeys().secretKey), snapshot);

    // The plaintext is the canonical JSON: keys in order, no spaces, plain slashes, three-digit dates.
    auto plain = Box::decrypt(zentrova::platform::ByteView(payload).subspan(1), contentKeys().secretKey);
    auto canonical = UsageSnapshotCodec::canonicalJSON(snapshot);
    EXPECT_EQ(zentrova::platform::textOf(plain), canonical);
    // The end is 03:04:05.678 plus 14400 s, or four hours, which gives 07:04:05.678. "activeBlock"
    // leads because the keys are sorted, not written in the order of the struct.
    EXPECT_TRUE(canonical.starts_with(
        R"({"activeBlock":{"endAt":"2025-01-02T07:04:05.678Z","estimatedCostUSD":0.5,)"))
        << canonical;
    EXPECT_NE(canonical.find(R"("unpricedModels":["vendor/model-x"])"), std::string::npos);
    EXPECT_EQ(canonical.find(R"("lastActivityAt":null)"), std::string::npos);
    EXPECT_EQ(canonical, UsageSnapshotCodec::canonicalJSON(snapshot));
}

TEST(UsageSnapshotCodecTest, OptionalMembersAreLeftOutAndMayBeNull) {
    auto snapshot = sampleSnapshot("m1");
    auto canonical = UsageSnapshotCodec::canonicalJSON(snapshot);
    EXPECT_EQ(canonical.find("activeBlock"), std::string::npos);
    auto document = json::parse(canonical);
    // A null reads like an absent member, and an unknown member is skipped, so a writer may add
    // members without breaking this reader.
    document["activeBlock"] = nullptr;
    document["collector"]["version"] = nullptr;
    document["futureMember"] = "ignored";
    auto read = document.get<UsageSnapshot>();
    EXPECT_EQ(read.activeBlock, std::nullopt);
    EXPECT_EQ(read.collector.version, std::nullopt);

    // Unlike the optional members, this list is required: leaving it out is an error and is not
    // read as an empty list.
    auto missing = json::parse(canonical);
    missing.erase("unpricedModels");
    try {
        missing.get<UsageSnapshot>();
        ADD_FAILURE() << "decoded without unpricedModels";
    } catch (const JsonError& e) {
        EXPECT_EQ(e.code, JsonError::Code::missingKey);
    }
}

TEST(UsageSnapshotCodecTest, DecodingChecksEachLayerInOrder) {
    EXPECT_EQ(usageCodecError("not base64!").code, UsageSnapshotCodecError::Code::invalidBase64);
    // Empty text is valid Base64 for zero bytes, so it passes the first check and fails at the
    // format, with no byte to report.
    EXPECT_EQ(usageCodecError(""), UsageSnapshotCodecError::unsupportedFormat(std::nullopt));
    auto canonical = UsageSnapshotCodec::canonicalJSON(sampleSnapshot("m1"));
    // The box and the JSON inside are sound here, so only the format byte can cause the error.
    EXPECT_EQ(usageCodecError(sealedText(0x02, canonical)), UsageSnapshotCodecError::unsupportedFormat(0x02));

    // Errors of the inner layers come out as they are, not wrapped in a codec error: a box that
    // another key must open gives BoxError, and a box that opens to an object without the required
    // members gives JsonError.
    auto otherKey = Box::keyPair(Bytes(32, 0x07));
    EXPECT_THROW(UsageSnapshotCodec::decode(sealedText(0x01, canonical), otherKey.secretKey), BoxError);
    EXPECT_THROW(UsageSnapshotCodec::decode(sealedText(0x01, "{}"), contentKeys().secretKey), JsonError);

    // Every other member stays valid, so the refusal comes from the schema number alone.
    auto v2 = json::parse(canonical);
    v2["schemaVersion"] = 2;
    EXPECT_EQ(usageCodecError(sealedText(0x01, json::writeCompact(v2))),
              UsageSnapshotCodecError::unsupportedSchema(2));
}

TEST(UsageSnapshotCodecTest, ReadsDatesWithAndWithoutFractions) {
    using namespace std::chrono;
    // The base time ends in 05.678 s, so taking off 678 ms leaves the whole second 03:04:05.
    const auto whole = snapshotTime() - milliseconds(678);
    // Offsets are subtracted to reach UTC: 04:04:05+01:00 is 03:04:05, and 22:34:05-04:30 is
    // 03:04:05 on the next day. An offset may lack its colon but not its minutes. Digits past the
    // third are cut and not rounded, so .6789 gives 678 ms, while a lone .6 means 600 ms. The last
    // case lies 9'223'372'035 s after the epoch, one second below the last whole second that
    // 64-bit nanoseconds can hold.
    const std::vector<std::pair<std::string, std::optional<UsageSnapshot::Date>>> cases = {
        {"2025-01-02T03:04:05Z", whole},
        {"2025-01-02T03:04:05.678Z", snapshotTime()},
        {"2025-01-02T03:04:05.6789Z", snapshotTime()},
        {"2025-01-02T03:04:05.6Z", whole + milliseconds(600)},
        {"2025-01-02T04:04:05+01:00", whole},
        {"2025-01-01T22:34:05-04:30", whole},
        {"2025-01-02 03:04:05", std::nullopt},
        {"2025-02-30T03:04:05Z", std::nullopt},
        {"2025-01-02T03:04:05", std::nullopt},
        {"2025-01-02T04:34:05+0130", whole},
        {"2025-01-02T03:04:05." + std::string(100'000, '6') + "Z", whole + milliseconds(666)},
        {"2025-01-02T03:04:05.Z", std::nullopt},
        {"2025-01-02T03:04:05Z ", std::nullopt},
        {"2025-01-02T03:04:05+01", std::nullopt},
        // The clock holds 1677-09-21T00:12:44Z to 2262-04-11T23:47:16Z; dates beyond are unreadable.
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"2262-04-12T00:00:00Z", std::nullopt},
        {"1677-09-21T00:12:43Z", std::nullopt},
        {"0000-01-01T00:00:00+23:59", std::nullopt},
        {"2262-04-11T23:47:15Z", system_clock::time_point(seconds(9'223'372'035))},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(UsageSnapshotCodec::parseDate(text), expected) << text;

    // Finer parts of a second are cut to the millisecond.
    EXPECT_EQ(UsageSnapshotCodec::formatDate(snapshotTime() + microseconds(999)), "2025-01-02T03:04:05.678Z");
    auto document = json::parse(UsageSnapshotCodec::canonicalJSON(sampleSnapshot("m1")));
    // Inside a document a bad date surfaces as a JsonError, and its message must quote the
    // offending text.
    document["collectedAt"] = "2025-01-02 03:04:05";
    try {
        document.get<UsageSnapshot>();
        ADD_FAILURE() << "read a date without the T";
    } catch (const JsonError& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid date 2025-01-02 03:04:05"), std::string::npos)
            << e.what();
    }
}

TEST(UsageSnapshotCodecTest, KeysStalenessAndNumbersThatHaveNoJSON) {
    EXPECT_EQ(UsageSnapshot::key("m1"), "usage.v1.m1");
    EXPECT_EQ(UsageSnapshot::machineIdFromKey("usage.v1.m1"), "m1");
    // A prefix with nothing after it names no machine, and the prefix of the other format is not
    // taken for this one.
    EXPECT_EQ(UsageSnapshot::machineIdFromKey("usage.v1."), std::nullopt);
    EXPECT_EQ(UsageSnapshot::machineIdFromKey("usage.v2.m1"), std::nullopt);

    auto snapshot = sampleSnapshot("m1");
    // The limit itself is still fresh: 900 s after collection is not stale, 900.5 s is.
    EXPECT_FALSE(snapshot.isStale(snapshotTime(900s)));
    EXPECT_TRUE(snapshot.isStale(snapshotTime(900500ms)));
    // 60 of the day's 100 tokens count as fresh; the other 40 are left out.
    EXPECT_EQ(snapshot.today.freshTokens(), 60);

    // JSON has no way to write infinity, so encoding must throw and not put a null or some other
    // number in its place.
    snapshot.week.estimatedCostUSD = std::numeric_limits<double>::infinity();
    EXPECT_THROW(UsageSnapshotCodec::encode(snapshot, contentKeys().publicKey), JsonError);
}
