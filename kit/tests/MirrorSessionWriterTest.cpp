// The mirror writer's pure parts: known answers of its keys and ids (every device of the account must
// derive the same bytes) and the first metadata document of a session.

#include "kit/Mirror/MirrorSessionWriter.hpp"

#include "kit/Crypto/KeyLabels.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using zentrova::platform::Hex;
using zentrova::platform::Json;

namespace {

// Bytes 0, 1, 2 up to 31, all different, so a derivation that reorders or drops part of the seed
// would change the expected values below.
Bytes seed() {
    Bytes s(32);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>(i);
    return s;
}

// The first argument is null, so tests may call only methods that work without it, here keyCheck
// and metadata. The seed is the one input that varies between tests.
MirrorSessionWriter writerWithSeed(Bytes keySeed) {
    return MirrorSessionWriter(nullptr, Bytes(32, 0), std::move(keySeed));
}

// Leaves isMirror, shared, agent, runningSource and the hints at their defaults, so each test sets
// just the fields whose effect it checks.
MirrorSessionDescriptor mirrorDescriptor(std::string name) {
    MirrorSessionDescriptor d;
    d.claudeSessionId = "c1";
    d.machineId = "mac-1";
    d.host = "host";
    d.path = "/home/dev/app";
    d.name = std::move(name);
    d.os = "linux";
    d.flavor = "claude";
    return d;
}

} // namespace

TEST(MirrorSessionWriterTest, KeysAndIdsHaveKnownAnswers) {
    // The labels are pinned as literals because changing one character would give a device
    // different bytes from its peers.
    EXPECT_EQ(KeyLabels::mirrorStableSession, "zentrova-mirror-stable-sess-v1:");
    EXPECT_EQ(KeyLabels::mirrorKey, "zentrova-mirror-key-v1|");
    EXPECT_EQ(KeyLabels::mirrorKeyCheck, "zentrova-mirror-keycheck-v1|");

    // These are the standard SHA-256 answers for "abc" and the empty string. The length counts hex
    // characters, not bytes, and asking for 99 yields the full 64.
    EXPECT_EQ(MirrorSessionWriter::hexDigest("abc", 24), "ba7816bf8f01cfea414140de");
    EXPECT_EQ(MirrorSessionWriter::hexDigest("abc", 99),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(MirrorSessionWriter::hexDigest("", 8), "e3b0c442");

    // The machine id is part of the hash, so the same session gets a different tag on each
    // machine.
    EXPECT_EQ(MirrorSessionWriter::tag("mac-1", "c1"), "zentrova-mirror-e02095a8eaa663c422d1ec36");
    EXPECT_EQ(MirrorSessionWriter::tag("mac-2", "c1"), "zentrova-mirror-16b5ae3d7382def9eb2ea8e5");
    // An id that starts with "adopt:" is returned unchanged. In "x-adopt:c1" the marker is not at
    // the start, so it is hashed: 16 prefix characters plus 24 hex digits make 40.
    EXPECT_EQ(MirrorSessionWriter::tag("mac-1", "adopt:claude:c1"), "adopt:claude:c1");
    EXPECT_EQ(MirrorSessionWriter::tag("mac-1", "x-adopt:c1").size(), 40u);

    // With no agent given, the id falls back to "claude".
    EXPECT_EQ(MirrorSessionWriter::nativeKeyId(std::nullopt, "c1"), "adopt:claude:c1");
    EXPECT_EQ(MirrorSessionWriter::nativeKeyId(std::string("codex"), "t1"), "adopt:codex:t1");
    auto shared = mirrorDescriptor("x");
    EXPECT_EQ(shared.keyId(), "c1");
    shared.shared = true;
    shared.agent = std::string("dsh");
    EXPECT_EQ(shared.keyId(), "adopt:dsh:c1");

    auto plain = MirrorSessionWriter::dataKey(seed(), "mac-1", "c1");
    auto adopted = MirrorSessionWriter::dataKey(seed(), "mac-1", "adopt:claude:c1");
    EXPECT_EQ(Hex::encode(plain), "39e8bd00749404adc198a471d9128981fedc4effb2a355a857ba797080422860");
    EXPECT_EQ(Hex::encode(adopted), "8cd31a32b7e03ed8b5e4157490e727dde1ef68c18bb0560658dfdf3d46721352");
    // An adopted id gives the same key on every machine, while a plain id is bound to its machine
    // id.
    EXPECT_EQ(MirrorSessionWriter::dataKey(seed(), "mac-2", "adopt:claude:c1"), adopted);
    EXPECT_NE(MirrorSessionWriter::dataKey(seed(), "mac-2", "c1"), plain);

    EXPECT_EQ(MirrorSessionWriter::fingerprint(plain), "aac3180a33955780");
    EXPECT_EQ(MirrorSessionWriter::fingerprint(adopted), "be2501b19a80aa06");
    // keyCheck must equal the fingerprint of the data key derived from the writer's own seed, so a
    // different seed is noticed without comparing keys.
    EXPECT_EQ(writerWithSeed(seed()).keyCheck("mac-1", "c1"), "aac3180a33955780");
    EXPECT_NE(writerWithSeed(Bytes(32, 9)).keyCheck("mac-1", "c1"), "aac3180a33955780");

    // The id depends only on its two arguments, so repeating a call gives the same id.
    EXPECT_EQ(MirrorSessionWriter::localId("c1", 7), "kx-7fc3a37470b2fe487506fe2cf196aaa9");
    EXPECT_EQ(MirrorSessionWriter::localId("c1", 7), MirrorSessionWriter::localId("c1", 7));
    EXPECT_NE(MirrorSessionWriter::localId("c1", 8), MirrorSessionWriter::localId("c1", 7));
}

TEST(MirrorSessionWriterTest, TheFirstMetadataDocument) {
    auto writer = writerWithSeed(seed());
    auto d = mirrorDescriptor("  Fix the login page ");
    d.isMirror = true;
    d.runningSource = std::string("registry");
    // Zero is set on purpose: a present count must be written even when it is 0, while an unset
    // one is left out, as the loop below checks.
    d.hints.userMessageCount = 0;
    d.hints.backgroundReason = std::string("temp-dir");
    d.hints.upgradeTitle = std::string("ignored here");
    Json document = writer.metadata(d);
    // The update time varies between runs, so its type is checked and it is then removed to let
    // the rest be compared exactly. That comparison also proves upgradeTitle adds nothing and that
    // the name keeps its outer spaces.
    ASSERT_TRUE(document["summary"]["updatedAt"].is_number_integer());
    document["summary"].erase("updatedAt");
    EXPECT_EQ(document,
              Json::parse(R"({"path": "/home/dev/app", "host": "host", "os": "linux", "machineId": "mac-1",
        "flavor": "claude", "startedBy": "terminal", "lifecycleState": "running", "name": "  Fix the login page ",
        "summary": {"text": "  Fix the login page "}, "userMessageCount": 0, "background": {"reason": "temp-dir"},
        "zentrovaMirror": {"source": "terminal", "claudeSessionId": "c1", "readOnly": true,
                           "runningSource": "registry"}})"));

    // Blank names, and names made of the path's last folder "app" plus a fixed suffix with or
    // without a time, count as no title, so neither name nor summary is written.
    for (const char* unqualified : {"", "  \n", "app 的会话", "app 的会话 · 9:41"}) {
        SCOPED_TRACE(unqualified);
        Json plain = writer.metadata(mirrorDescriptor(unqualified));
        EXPECT_FALSE(plain.contains("name"));
        EXPECT_FALSE(plain.contains("summary"));
        EXPECT_FALSE(plain.contains("zentrovaMirror"));
        EXPECT_FALSE(plain.contains("userMessageCount"));
        EXPECT_FALSE(plain.contains("background"));
    }
}

TEST(MirrorSessionWriterTest, ReplyExcerptsAreTrimmedAndCutByCharacters) {
    EXPECT_EQ(MirrorSessionWriter::replyExcerpt("  hi \n"), "hi");
    EXPECT_EQ(MirrorSessionWriter::replyExcerpt(" \n\t "), "");
    std::string cjk;
    for (int i = 0; i < 200; ++i)
        cjk += "好";
    // Each character takes 3 bytes in UTF-8, so 160 characters are 480 of the 600 bytes. A cut at
    // 160 bytes would split the 54th character.
    EXPECT_EQ(MirrorSessionWriter::replyExcerpt(cjk), cjk.substr(0, 160 * 3));
}
