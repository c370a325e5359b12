/*
 * Tests how a session's or machine's crypto is chosen from its stored key and then used on
 * messages, metadata, attachments and blobs. A record without a key gets the legacy scheme, a
 * wrapped key is opened with the account keys, and a marker makes the key be derived. The helpers
 * build such records and seal text the way records store it, as Base64 over the encryptor's
 * output. Many cases check the exact error code, because it tells which stage failed first. The
 * last test covers the log line for a refused metadata write-back.
 */
#include "kit/SessionCrypto.hpp"

#include "CryptoTestSupport.hpp"
#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/DerivedSessionKey.hpp"
#include "kit/Crypto/LegacySessionEncryptor.hpp"
#include "kit/Crypto/SecretBox.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
using SessionCryptoCode = SessionCryptoError::Code;

namespace {

// Built on first use and shared by the tests, so records wrapped in one place open with the same
// account in another.
const AccountKeys& keys() {
    static const AccountKeys accountKeys(sequenceSecret());
    return accountKeys;
}

// No value leaves the key field unset, which selects the legacy scheme. An empty byte string sets
// the field to empty text, which is an invalid key and not a missing one.
Session sessionWithKey(std::optional<Bytes> stored) {
    Session session;
    session.id = "s1";
    if (stored)
        session.dataEncryptionKey = Base64Coding::encode(*stored);
    return session;
}

// Gives the code of the error thrown while constructing, with key derivation allowed unless the
// case turns it off.
std::optional<SessionCryptoCode> constructionError(const Session& session, bool derives = true) {
    return thrownCode<SessionCryptoError>([&] { SessionCrypto(keys(), session, derives); });
}

std::string sessionSeal(const SessionCrypto& crypto, const std::string& json) {
    return Base64Coding::encode(crypto.encryptor()->encrypt(zentrova::platform::bytesOf(json)));
}

/// A reader that opens every message with a fixed key, to stand in for the mirror's history.
struct FixedKeyReader final : HistoricalMessageReader {
    Bytes key;
    // Any failure to open counts as "not readable by this reader" and gives an empty result
    // instead of an exception.
    std::optional<Bytes> read(const SessionMessage& message) const override {
        try {
            return AESGCMEnvelope::decrypt(*SessionCrypto::decodeBase64(message.content.c), key);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

} // namespace

TEST(SessionCryptoTest, TheRecordsKeyFormChoosesTheScheme) {
    auto legacy = SessionCrypto(keys(), sessionWithKey(std::nullopt), true);
    // Without a stored key there are two legacy blob keys: the upstream one seals new blobs and
    // the other remains as the previous key for older ones.
    EXPECT_EQ(legacy.blobKey(), keys().upstreamLegacyBlobKey());
    EXPECT_EQ(legacy.previousBlobKey(), keys().legacyBlobKey());
    EXPECT_FALSE(legacy.dataEncryptionKey());

    Bytes dataKey = repeated(32, 0x42);
    // Derivation is switched off here on purpose: a wrapped key must open without it.
    auto wrapped = SessionCrypto(keys(), sessionWithKey(keys().wrap(dataKey)), false);
    EXPECT_EQ(wrapped.dataEncryptionKey(), dataKey);
    ASSERT_TRUE(wrapped.previousBlobKey());
    EXPECT_NE(wrapped.blobKey(), *wrapped.previousBlobKey());

    auto marker = DerivedSessionKey::marker(1, repeated(16, 0x07));
    auto derived = SessionCrypto(keys(), sessionWithKey(marker), true);
    // The expected key is worked out in two steps, a root from the master secret and the number 1,
    // then the session key from that root and the marker's 16 bytes.
    auto expected = DerivedSessionKey::sessionKey(DerivedSessionKey::sessionRoot(keys().masterSecret(), 1),
                                                  repeated(16, 0x07));
    EXPECT_EQ(derived.dataEncryptionKey(), expected);

    struct Case {
        std::optional<Bytes> stored;
        bool derives;
        SessionCryptoCode expected;
    };
    // Both start with 0x02 but have a wrong length. They must report an invalid key whether
    // derivation is allowed or not, while the well-formed marker with derivation off reports an
    // unsupported version.
    Bytes seventeen(17, 0x00), nineteen(19, 0x00);
    seventeen[0] = nineteen[0] = 0x02;
    // A single 0xFF marks a deleted record, but 0xFF followed by another byte is just an invalid
    // key. An unknown leading byte such as 0x01 reports an unsupported version.
    for (const auto& c : {Case{Bytes{0xFF}, true, SessionCryptoCode::tombstoned},
                          Case{Bytes{0xFF, 0x00}, true, SessionCryptoCode::invalidDataEncryptionKey},
                          Case{Bytes{0x01, 0x02, 0x03}, true, SessionCryptoCode::unsupportedVersion},
                          Case{Bytes{}, true, SessionCryptoCode::invalidDataEncryptionKey},
                          Case{marker, false, SessionCryptoCode::unsupportedVersion},
                          Case{seventeen, true, SessionCryptoCode::invalidDataEncryptionKey},
                          Case{nineteen, false, SessionCryptoCode::invalidDataEncryptionKey}}) {
        EXPECT_EQ(constructionError(sessionWithKey(c.stored), c.derives), c.expected);
    }
    // The Base64 is good apart from the line break at its end, and that alone makes the key
    // invalid.
    Session notBase64 = sessionWithKey(std::nullopt);
    notBase64.dataEncryptionKey = "AAAA\n";
    EXPECT_EQ(constructionError(notBase64), SessionCryptoCode::invalidDataEncryptionKey);
    // A key wrapped for someone else does not unwrap.
    AccountKeys other(repeated(32, 0x99));
    EXPECT_EQ(constructionError(sessionWithKey(other.wrap(dataKey))),
              SessionCryptoCode::invalidDataEncryptionKey);
}

TEST(SessionCryptoTest, CryptoOverAnEncryptorDerivesWhatItCan) {
    auto legacy = SessionCrypto(std::make_shared<LegacySessionEncryptor>(sequenceSecret()));
    // A legacy encryptor exposes no data key to derive from, so the blob key stays empty and
    // encrypting a blob throws instead of sealing under a useless key.
    EXPECT_TRUE(legacy.blobKey().empty());
    EXPECT_FALSE(legacy.previousBlobKey());
    EXPECT_FALSE(legacy.dataEncryptionKey());
    EXPECT_THROW(legacy.encryptBlob(Bytes{1}), SecretBoxError);

    // A 16-byte data key is passed on unchanged as the blob key, and no previous key is derived
    // from it.
    auto shortKey = SessionCrypto(std::make_shared<DataKeySessionEncryptor>(repeated(16, 3)));
    EXPECT_EQ(shortKey.blobKey(), repeated(16, 3));
    EXPECT_FALSE(shortKey.previousBlobKey());

    // Over the same data key, the record's crypto and the encryptor's derive the same blob keys.
    Bytes dataKey = repeated(32, 0x42);
    auto fromRecord = SessionCrypto(keys(), sessionWithKey(keys().wrap(dataKey)), true);
    auto fromEncryptor = SessionCrypto(std::make_shared<DataKeySessionEncryptor>(dataKey));
    EXPECT_EQ(fromRecord.blobKey(), fromEncryptor.blobKey());
    EXPECT_EQ(fromRecord.previousBlobKey(), fromEncryptor.previousBlobKey());
}

TEST(SessionCryptoTest, MessagesAndDocumentsReportTheFirstFailingStage) {
    auto crypto = SessionCrypto(std::make_shared<DataKeySessionEncryptor>(repeated(32, 5)));
    SessionMessage message;
    message.content = {"encrypted", sessionSeal(crypto, R"({"role":"user"})")};
    EXPECT_EQ(zentrova::platform::textOf(crypto.decryptMessage(message)), R"({"role":"user"})");

    struct Case {
        std::string t, c;
        SessionCryptoCode expected;
    };
    // A well-formed envelope under another key. It passes the type and Base64 stages and fails
    // only at decryption, which sets its error code apart from the other cases.
    auto foreign =
        Base64Coding::encode(AESGCMEnvelope::encrypt(zentrova::platform::bytesOf("{}"), repeated(32, 6)));
    for (const auto& c : {Case{"Encrypted", message.content.c, SessionCryptoCode::unsupportedEnvelope},
                          Case{"encrypted", "not base64", SessionCryptoCode::unsupportedEnvelope},
                          Case{"encrypted", message.content.c + "\n", SessionCryptoCode::unsupportedEnvelope},
                          Case{"encrypted", foreign, SessionCryptoCode::decryptionFailed}}) {
        SessionMessage bad = message;
        bad.content = {c.t, c.c};
        EXPECT_EQ(thrownCode<SessionCryptoError>([&] { crypto.decryptMessage(bad); }), c.expected)
            << c.t << c.c;
    }

    // With the mirror's reader, a message under the older key still opens.
    SessionMessage older = message;
    // The content is sealed under key 6, which the session's own data key cannot open; only the
    // reader can.
    older.content.c = foreign;
    Bytes dataKey = repeated(32, 0x42);
    Session session = sessionWithKey(keys().wrap(dataKey));
    auto withKey = SessionCrypto(keys(), session, true);
    // The terminal source is what makes the session count as mirrored. The metadata has to be
    // sealed with the session's own crypto, because readingMacHistory must open it to see this.
    Json metadata = {{"zentrovaMirror", {{"source", "terminal"}, {"claudeSessionId", "c"}}}};
    session.metadata = sessionSeal(withKey, metadata.dump());
    auto reader = std::make_shared<FixedKeyReader>();
    reader->key = repeated(32, 6);
    HistoricalMirrorReaderFactory factory = [&](const SessionMetadata&, const AccountKeys&,
                                                zentrova::platform::ByteView primary) {
        // The factory must be handed the session's unwrapped data key as the primary key.
        EXPECT_EQ(Bytes(primary.begin(), primary.end()), dataKey);
        return reader;
    };
    auto history = withKey.readingMacHistory(session, keys(), factory);
    ASSERT_TRUE(history.readsMacHistory());
    EXPECT_EQ(zentrova::platform::textOf(history.decryptMessage(older)), "{}");
    // readingMacHistory returns a new crypto and leaves the one it was called on without a reader.
    EXPECT_FALSE(withKey.readsMacHistory());
    // Without terminal-mirror information, or with a wrapped key of another length, no reader.
    Session plain = session;
    plain.metadata = sessionSeal(withKey, R"({"path": "/p"})");
    EXPECT_FALSE(withKey.readingMacHistory(plain, keys(), factory).readsMacHistory());
    // One byte is added after the wrapped key. The metadata still names a terminal mirror, so the
    // key's length alone rules the reader out.
    Session longKey = session;
    auto bytes = keys().wrap(dataKey);
    bytes.push_back(0);
    longKey.dataEncryptionKey = Base64Coding::encode(bytes);
    EXPECT_FALSE(withKey.readingMacHistory(longKey, keys(), factory).readsMacHistory());

    // The text decrypts but is not complete JSON, and that is reported as a failed decryption too.
    EXPECT_EQ(thrownCode<SessionCryptoError>([&] { crypto.decryptMetadata(sessionSeal(crypto, "[1")); }),
              SessionCryptoCode::decryptionFailed);
    EXPECT_FALSE(crypto.decryptMetadata(std::nullopt));
    // Agent state comes back as plain bytes and is not parsed, so text that is not JSON is fine.
    EXPECT_EQ(*crypto.decryptAgentState(sessionSeal(crypto, "raw")),
              zentrova::platform::Bytes({'r', 'a', 'w'}));
}

// Before a write-back it matters whether there is no record or one that cannot be read, since
// overwriting the second would lose data. An array decrypts, but it is no dictionary and so counts
// as undecryptable.
TEST(SessionCryptoTest, ExistingRecordsTellEmptyFromUnreadable) {
    auto crypto = SessionCrypto(std::make_shared<DataKeySessionEncryptor>(repeated(32, 5)));
    using Kind = SessionCrypto::ExistingMetadataRecord::Kind;
    EXPECT_EQ(crypto.existingMetadataRecord(std::nullopt).kind, Kind::absent);
    EXPECT_EQ(crypto.existingMetadataRecord(sessionSeal(crypto, "[1,2]")).kind, Kind::undecryptable);
    EXPECT_EQ(crypto.existingMetadataRecord("%%%").kind, Kind::undecryptable);
    // The dictionary form gives an empty object in both cases, so its result cannot tell them
    // apart.
    EXPECT_EQ(crypto.decryptMetadataDictionary(sessionSeal(crypto, "[1,2]")), Json::object());
    EXPECT_EQ(crypto.decryptMetadataDictionary(std::nullopt), Json::object());
    auto sealed = crypto.encryptMetadataDictionary({{"b", 1}, {"a", {{"z", true}, {"y", nullptr}}}});
    auto present = crypto.existingMetadataRecord(sealed);
    ASSERT_EQ(present.kind, Kind::present);
    // Opens the sealed text directly to check its exact form: keys sorted at every level, and null
    // values kept.
    EXPECT_EQ(zentrova::platform::textOf(crypto.encryptor()->decrypt(*SessionCrypto::decodeBase64(sealed))),
              R"({"a":{"y":null,"z":true},"b":1})");
}

TEST(SessionCryptoTest, UserMessagesAndAttachmentEventsAreBuiltEncrypted) {
    auto crypto = SessionCrypto(std::make_shared<DataKeySessionEncryptor>(repeated(32, 5)));
    // Checks the envelope type and opens the content, so the cases below compare plain JSON.
    auto open = [&](const EncryptedEnvelope& envelope) {
        EXPECT_EQ(envelope.t, "encrypted");
        return crypto.decryptJSON(envelope.c);
    };
    UserMessageMeta meta;
    meta.sentFrom = "macos";
    EXPECT_EQ(
        open(crypto.encryptUserMessage("hi", meta)),
        Json::parse(
            R"({"role": "user", "content": {"type": "text", "text": "hi"}, "meta": {"sentFrom": "macos"}})"));
    // Without meta the field is left out altogether, not written as null.
    EXPECT_FALSE(open(crypto.encryptUserMessage("hi")).contains("meta"));

    // The reference, name, size, id and time stay fixed; only the optional parts vary from call to
    // call.
    auto event = [&](std::optional<std::string> mime, std::optional<std::int64_t> w,
                     std::optional<std::int64_t> h, std::optional<std::vector<std::string>> refs,
                     std::optional<std::string> sendId) {
        return open(crypto.encryptAttachmentEvent("r1", "a.png", 10, mime, w, h, refs, sendId, "id1",
                                                  1700))["content"]["data"];
    };
    auto full = event("image/png", 3, 4, std::vector<std::string>{"r1", "r2"}, "send-1");
    EXPECT_EQ(full,
              Json::parse(R"({"id": "id1", "time": 1700, "role": "user", "ev": {"t": "file", "ref": "r1",
        "name": "a.png", "size": 10, "refs": ["r1", "r2"], "mimeType": "image/png", "sendId": "send-1",
        "image": {"width": 3, "height": 4}}})"));
    // Optional parts are written only when they say something: a width without a height gives no
    // image, a single reference no refs list, and an empty send ID no sendId. An empty MIME type
    // is kept as it is.
    auto sparse = event("", 3, std::nullopt, std::vector<std::string>{"r1"}, "");
    EXPECT_EQ(sparse["ev"],
              Json::parse(R"({"t": "file", "ref": "r1", "name": "a.png", "size": 10, "mimeType": ""})"));
}

TEST(SessionCryptoTest, BlobsOpenWithEitherKeyAndReportTheFirstFailure) {
    auto legacy = SessionCrypto(keys(), sessionWithKey(std::nullopt), true);
    // Sealed under the previous key, so decryptBlob has to go on to it after the current key
    // fails.
    auto underPrevious = SecretBox::encrypt(zentrova::platform::bytesOf("old"), *legacy.previousBlobKey());
    EXPECT_EQ(zentrova::platform::textOf(legacy.decryptBlob(underPrevious)), "old");
    EXPECT_EQ(zentrova::platform::textOf(
                  legacy.decryptBlob(legacy.encryptBlob(zentrova::platform::bytesOf("new")))),
              "new");
    // Neither key fits, so the authentication failure is reported.
    auto foreign = SecretBox::encrypt(zentrova::platform::bytesOf("x"), repeated(32, 1));
    EXPECT_EQ(thrownCode<SecretBoxError>([&] { legacy.decryptBlob(foreign); }),
              SecretBoxError::Code::authenticationFailed);
    // Ten bytes are too short to be a bundle, and the error must say so rather than speak of a
    // wrong key.
    EXPECT_EQ(thrownCode<SecretBoxError>([&] { legacy.decryptBlob(Bytes(10, 0)); }),
              SecretBoxError::Code::invalidBundle);
}

TEST(SessionCryptoTest, MachineCryptoPrefersTheDataKey) {
    Machine withKey;
    withKey.id = "m1";
    withKey.dataEncryptionKey = Base64Coding::encode(keys().wrap(repeated(32, 8)));
    // This metadata cannot be opened. The call succeeds all the same, which shows that a usable
    // data key wins without regard to the metadata.
    withKey.metadata = "unreadable";
    EXPECT_EQ(SessionCrypto::machineCrypto(keys(), withKey).dataEncryptionKey(), repeated(32, 8));

    // A wrapped key that opens to 16 bytes.
    Machine shortKey = withKey;
    // Puts the version byte in front of a box sealed to the account's own public key. It therefore
    // unwraps correctly, and only the length of the 16-byte key inside is wrong.
    Bytes bundle{AccountKeys::wrapVersion};
    auto box = Box::encrypt(repeated(16, 8), keys().contentPublicKey());
    bundle.insert(bundle.end(), box.begin(), box.end());
    shortKey.dataEncryptionKey = Base64Coding::encode(bundle);
    EXPECT_EQ(thrownCode<SessionCryptoError>([&] { SessionCrypto::machineCrypto(keys(), shortKey); }),
              SessionCryptoCode::invalidDataEncryptionKey);
    Machine none;
    none.id = "m2";
    // Without a data key the legacy scheme is accepted only when the metadata proves it: the text
    // must open with the master secret and decode. A host given as a number opens but does not
    // decode, and a machine with no metadata at all reports a missing key.
    LegacySessionEncryptor legacy(keys().masterSecret());
    Machine legacyRecord = none;
    legacyRecord.metadata =
        Base64Coding::encode(legacy.encrypt(zentrova::platform::bytesOf(R"({"host": "mac"})")));
    Machine badMetadata = none;
    badMetadata.metadata =
        Base64Coding::encode(legacy.encrypt(zentrova::platform::bytesOf(R"({"host": 5})")));
    EXPECT_NO_THROW(SessionCrypto::machineCrypto(keys(), legacyRecord));
    EXPECT_EQ(thrownCode<SessionCryptoError>([&] { SessionCrypto::machineCrypto(keys(), none); }),
              SessionCryptoCode::missingDataEncryptionKey);
    EXPECT_EQ(thrownCode<SessionCryptoError>([&] { SessionCrypto::machineCrypto(keys(), badMetadata); }),
              SessionCryptoCode::decryptionFailed);
    // A key that is present but broken is an error; there is no fallback to the legacy scheme.
    Machine notBase64 = withKey;
    notBase64.dataEncryptionKey = "@@";
    EXPECT_EQ(thrownCode<SessionCryptoError>([&] { SessionCrypto::machineCrypto(keys(), notBase64); }),
              SessionCryptoCode::invalidDataEncryptionKey);
}

// Accepts only the standard alphabet with full padding at the very end. Empty text decodes to
// empty bytes, which is different from a refusal.
TEST(SessionCryptoTest, StrictBase64) {
    EXPECT_EQ(SessionCrypto::decodeBase64("aGk="), Bytes({'h', 'i'}));
    EXPECT_EQ(SessionCrypto::decodeBase64("aA=="), Bytes({'h'}));
    EXPECT_EQ(SessionCrypto::decodeBase64("aGVsbG8/+w=="), Bytes({'h', 'e', 'l', 'l', 'o', 0x3f, 0xfb}));
    EXPECT_EQ(SessionCrypto::decodeBase64(""), Bytes{});
    // Among the refused forms are missing padding, inner spaces, a trailing line break, the URL
    // alphabet's "-", padding in the middle and two encoded texts joined together.
    for (const char* bad : {"aGk", "aG k=", "aGk=\n", "a=Gk", "aGk=aGk=", "aGk-", "aG=k",
                            "a===", "====", "aA==aGk=", "aGk\xff"})
        EXPECT_FALSE(SessionCrypto::decodeBase64(bad)) << bad;
}

TEST(MetadataWriteBackGuardLogTest, OneLinePerRecord) {
    zentrova::testing::TempDir dir("guard-log");
    auto path = dir / "log.txt";
    zentrova::platform::Log::addFileSink(path, zentrova::platform::LogLevel::error);
    MetadataWriteBackGuardLog::abortedOnce("session summary", "record-1");
    // The record alone decides whether a line was already written, so another operation on
    // record-1 adds nothing, while record-2 gets its own line.
    MetadataWriteBackGuardLog::abortedOnce("session rename", "record-1");
    MetadataWriteBackGuardLog::abortedOnce("session summary", "record-2");
    // The sinks are shared by the whole process, so they are removed before the file is read, and
    // later tests do not write into it.
    zentrova::platform::Log::removeAllFileSinks();
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    // Three calls give two lines; the test must stop here otherwise, since both are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(
        lines[0].find("SUMMARYGUARD: aborted session summary write-back over an undecryptable record (record "
                      "record-1); existing data left untouched"),
        std::string::npos);
    EXPECT_NE(lines[1].find("record-2"), std::string::npos);
}
