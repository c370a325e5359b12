// The sealed text of V2 usage snapshots: what is written, and each check of opening in its order.

#include "kit/Usage/UsageSnapshotV2Codec.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Usage/UsageSnapshotV2CodecError.hpp"
#include "kit/Usage/UsageZlib.hpp"
#include "kit/Usage/UsageZlibError.hpp"
#include "kit/tests/UsageSnapshotV2Fixtures.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::bytesOf;
using zentrova::platform::ByteView;
using zentrova::platform::textOf;
using zentrova::testing::thrownCode;
using Error = UsageSnapshotV2CodecError;
namespace json = zentrova::platform::json;

namespace {

// Puts the format byte before the box and encodes both, as the codec does, but leaves the
// plaintext, the format and the recipient's key to the test. By default the box opens with the
// fixture's secret key.
std::string sealedValue(std::uint8_t format, ByteView plain, ByteView publicKey = contentKeys().publicKey) {
    auto sealed = Box::encrypt(plain, publicKey);
    Bytes payload{format};
    payload.insert(payload.end(), sealed.begin(), sealed.end());
    return Base64Coding::encode(payload);
}

// Format 2 holds a zlib stream. Compressing any text here lets a test pass the outer checks with
// content the encoder would not write.
std::string zippedValue(const std::string& json) {
    return sealedValue(0x02, UsageZlib::compress(bytesOf(json)));
}

// Errors of the sealed box are not caught, so they fail the calling test and cannot pass for a
// codec error.
Error codecError(const std::string& text) {
    try {
        UsageSnapshotV2Codec::decode(text, contentKeys().secretKey);
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no codec error";
    return Error::invalidBase64();
}

// Enters at the JSON step, past Base64, box and compression, so an error here can only stem from
// the text itself.
Error jsonError(const std::string& text) {
    try {
        UsageSnapshotV2Codec::decodeJSON(text);
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no codec error for " << text;
    return Error::invalidBase64();
}

// The first byte is the format and no part of the box, so it must be skipped before decrypting.
Bytes opened(const std::string& text) {
    auto payload = Base64Coding::decode(text);
    return Box::decrypt(ByteView(payload).subspan(1), contentKeys().secretKey);
}

} // namespace

TEST(UsageSnapshotV2CodecTest, SealsTheCompressedCanonicalJSONAndOpensItAgain) {
    auto snapshot = sampleSnapshotV2("m1", {fullSection("claude"), fullSection("codex", 60, 25, 20)});
    // The slash shows further down that the JSON writer leaves slashes unescaped.
    snapshot.agents[0].sessions[0].projectRef = "team/app";
    auto text = UsageSnapshotV2Codec::encode(snapshot, contentKeys().publicKey);
    // Only the standard Base64 alphabet and its padding may occur, so there are no line breaks and
    // no URL-safe characters.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    auto payload = Base64Coding::decode(text);
    EXPECT_EQ(payload[0], 0x02);

    // The sealed plaintext is the zlib stream of exactly the canonical JSON of the fitted snapshot.
    auto zipped = opened(text);
    // A zlib stream with the usual 32 KiB window starts with 0x78, while plain JSON would start
    // with a brace.
    EXPECT_EQ(zipped[0], 0x78);
    auto canonical = UsageSnapshotV2Codec::canonicalJSON(snapshot);
    EXPECT_EQ(textOf(UsageZlib::decompress(zipped, 1 << 20)), canonical);
    // canonicalJSON() fits the snapshot itself, so callers need not do so first.
    EXPECT_EQ(canonical, UsageSnapshotCodec::writeCanonical(snapshot.fitting(65536).encode()));
    EXPECT_TRUE(canonical.starts_with(R"({"agents":[{"agent":"claude","dailyQuality":"exact","models":[{)"))
        << canonical.substr(0, 60);
    EXPECT_NE(canonical.find(R"("projectRef":"team/app")"), std::string::npos);

    // Dates come back to the millisecond; the rest as normalisation leaves it.
    EXPECT_EQ(UsageSnapshotV2Codec::decode(text, contentKeys().secretKey), snapshot.fitting(65536));
    auto fine = snapshot;
    // 999 µs on top of .678 s would round up to .679; the result must stay at .678 because the
    // finer part is cut.
    fine.collectedAt += std::chrono::microseconds(999);
    EXPECT_EQ(UsageSnapshotV2Codec::decode(UsageSnapshotV2Codec::encode(fine, contentKeys().publicKey),
                                           contentKeys().secretKey)
                  .collectedAt,
              snapshot.collectedAt);
}

TEST(UsageSnapshotV2CodecTest, OpeningChecksSizeBase64AndFormatFirst) {
    // 262145 is not a multiple of four, so this text would also fail as Base64. Getting tooLarge
    // proves that the size is checked first.
    EXPECT_EQ(codecError(std::string(262145, 'A')), Error::tooLarge());
    // Exactly the limit passes the size gate and is judged by what it holds: zero bytes, format 0.
    EXPECT_EQ(codecError(std::string(262144, 'A')), Error::unsupportedFormat(0));

    const auto valid = UsageSnapshotV2Codec::encode(sampleSnapshotV2("m1"), contentKeys().publicKey);
    // Decoding is strict: a line break at the end, a space in front, a missing last character, a
    // foreign character and padding in the middle are each refused, not skipped or repaired.
    for (const auto& bad : {valid + "\n", " " + valid, valid.substr(0, valid.size() - 1), std::string("abc$"),
                            valid.substr(0, 8) + "=" + valid.substr(9)})
        EXPECT_EQ(codecError(bad), Error::invalidBase64()) << bad.substr(0, 12);
    EXPECT_EQ(codecError(""), Error::unsupportedFormat(std::nullopt));
    EXPECT_EQ(codecError(Base64Coding::encode(Bytes{0x03, 1, 2, 3})), Error::unsupportedFormat(3));

    // The sealed box's own errors pass through.
    auto otherAccount = Box::keyPair(Bytes(32, 0x07));
    // Format and stream are in order and only the recipient differs, so the box fails to
    // authenticate before anything is decompressed.
    auto foreign = sealedValue(0x02, UsageZlib::compress(bytesOf("{}")), otherAccount.publicKey);
    EXPECT_EQ(thrownCode<BoxError>([&] { UsageSnapshotV2Codec::decode(foreign, contentKeys().secretKey); }),
              BoxError::Code::authenticationFailed);
    EXPECT_EQ(thrownCode<BoxError>([&] {
                  // After the format byte a single byte is left, too short to be a box at all,
                  // which is a different error from one that does not authenticate.
                  UsageSnapshotV2Codec::decode(Base64Coding::encode(Bytes{2, 1}), contentKeys().secretKey);
              }),
              BoxError::Code::invalidBundle);
}

TEST(UsageSnapshotV2CodecTest, FormatOneAndDamagedOrExpandingStreams) {
    auto snapshot = sampleSnapshotV2("m1");
    auto canonical = UsageSnapshotV2Codec::canonicalJSON(snapshot);
    // Format 1 means that the JSON is not compressed. It may still carry the second schema, and
    // then it opens like format 2.
    EXPECT_EQ(UsageSnapshotV2Codec::decode(sealedValue(0x01, bytesOf(canonical)), contentKeys().secretKey),
              snapshot.normalized());
    auto v1 = UsageSnapshotCodec::canonicalJSON(sampleSnapshot("m1"));
    // The format byte and the schema number are separate checks: the same format 1 around
    // first-schema JSON is refused for its schema.
    EXPECT_EQ(codecError(sealedValue(0x01, bytesOf(v1))), Error::unsupportedSchema(1));

    // The bound also holds for the decompressed size. So many spaces shrink to a short text that
    // passes the first size check, and are stopped only while being expanded.
    EXPECT_EQ(codecError(zippedValue(std::string(262145, ' '))), Error::tooLarge());
    // Leading spaces are legal in JSON, so they bring the text to exactly 262144 bytes without
    // changing its meaning. One byte more would be refused.
    const auto padded = std::string(262144 - canonical.size(), ' ') + canonical; // exactly the bound
    EXPECT_EQ(UsageSnapshotV2Codec::decode(zippedValue(padded), contentKeys().secretKey),
              snapshot.normalized());
    auto stream = UsageZlib::compress(bytesOf(canonical));
    // The last byte belongs to the checksum at the end of the zlib stream. The compressed data is
    // untouched, so only checking that sum can reveal the damage.
    stream.back() ^= 0x10;
    EXPECT_EQ(codecError(sealedValue(0x02, stream)), Error::corruptPayload());
    EXPECT_EQ(codecError(sealedValue(0x02, bytesOf(canonical))), Error::corruptPayload()); // not compressed
}

TEST(UsageSnapshotV2CodecTest, TheJSONIsProbedForItsSchemaBeforeItIsRead) {
    // This piece stops right after the colon of "collectedAt"; each use adds the date and closes
    // the object.
    const std::string head = R"("machineId":"m1","collectedAt":)";
    EXPECT_EQ(jsonError("not json"), Error::corruptPayload());
    EXPECT_EQ(jsonError("[2]"), Error::corruptPayload());
    EXPECT_EQ(jsonError(R"({"machineId":"m1"})"), Error::corruptPayload());
    EXPECT_EQ(jsonError(R"({"schemaVersion":"2"})"), Error::corruptPayload());
    // The other members are missing as well, yet the error names the schema, because that is
    // looked at first. A reader can so tell a newer format from damage.
    EXPECT_EQ(jsonError(R"({"schemaVersion":3})"), Error::unsupportedSchema(3));
    // With the right schema, a missing member or an unreadable date counts as a corrupt payload;
    // no JsonError gets out.
    EXPECT_EQ(jsonError(R"({"schemaVersion":2,"machineId":"m1"})"), Error::corruptPayload());
    EXPECT_EQ(jsonError(R"({"schemaVersion":2,)" + head + R"("2025-01-02 03:04:05"})"),
              Error::corruptPayload());
    for (const auto* date : {"2025-01-02T03:04:05Z", "2025-01-02T03:04:05.678Z"})
        EXPECT_EQ(
            UsageSnapshotV2Codec::decodeJSON(R"({"schemaVersion":2,)" + head + "\"" + date + "\"}").machineId,
            "m1");

    // What is read is normalised.
    auto read = UsageSnapshotV2Codec::decodeJSON(
        R"({"schemaVersion":2,)" + head +
        R"("2025-01-02T03:04:05Z","timeZone":"Nowhere/Land","agents":[{"agent":"Bad"},{"agent":"kimi","today":{"inputTokens":-1}}]})");
    // The unknown time zone and the section of agent "Bad" are dropped without failing the whole
    // document. The negative count is cleared too, which leaves "kimi" with empty totals for
    // today.
    EXPECT_EQ(read.timeZone, std::nullopt);
    ASSERT_EQ(read.agents.size(), 1u);
    EXPECT_EQ(read.agents[0].today, UsageTotalsV2{});
}

TEST(UsageSnapshotV2CodecTest, EncodingFailsWhole) {
    // A machine id that no fitting can shrink makes the finished text too large.
    std::mt19937 random(3);
    // The fixed seed gives the same id on every run. Random picks from 62 characters carry almost
    // 6 bits each, so 300000 of them compress to no less than about 223000 bytes, or about 298000
    // characters in Base64, well above the limit of 262144.
    std::string id;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 300000; ++i)
        id += alphabet[random() % alphabet.size()];
    EXPECT_EQ(thrownCode<Error>(
                  [&] { UsageSnapshotV2Codec::encode(sampleSnapshotV2(id), contentKeys().publicKey); }),
              Error::Code::tooLarge);
    // The key is one byte short of the 32 the box needs. The box's own error comes through, as it
    // does when opening.
    EXPECT_EQ(
        thrownCode<BoxError>([&] { UsageSnapshotV2Codec::encode(sampleSnapshotV2("m1"), Bytes(31, 1)); }),
        BoxError::Code::invalidPublicKey);
}
