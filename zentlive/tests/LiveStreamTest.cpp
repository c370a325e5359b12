/*
 * Checks the frame cipher, the key schedule and the stream factory in memory, with no relay or
 * session. The cipher tests mostly seal with a phone cipher and open with a daemon cipher built
 * from the same keys and stream id. The receiver's counter must equal the one the frame was sealed
 * with, so frames have to be opened in the order they were sealed. The key tests go from key pairs
 * to a shared secret to stream keys, and compare these with a fixture or with the other end's. The
 * factory tests take ids through mint, attach and close.
 */
#include "zentlive/LiveStream.hpp"

#include "platform/Json.hpp"
#include "platform/crypto/Aes256GcmKey.hpp"
#include "zentlive/LiveKeySchedule.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using Bytes = std::vector<std::uint8_t>;
using zentrova::platform::Hex;
using zentrova::platform::Json;
using FT = LiveStream::FrameType;
using Dir = LiveStream::Direction;

namespace {

// The fixture's keys and frames were made with this id, the machine key and the desk id below, so
// changing any of the three breaks the vector test.
const Bytes liveTestStreamID = *Hex::decode("000102030405060708090a0b0c0d0e0f");
const Bytes liveTestMachineKey(32, 0x33);
const char* const liveTestDesk = "mac-mini:zent";

// The text must be valid hex, because the result is dereferenced at once.
Bytes liveHex(const std::string& text) {
    return *Hex::decode(text);
}

// Both keys and both ivs differ from each other, so a cipher that mixed up the two directions
// would fail to open its peer's frames.
LiveStreamKeys liveTestKeys() {
    return {Bytes(32, 1), Bytes(32, 2), Bytes{1, 2, 3, 4}, Bytes{5, 6, 7, 8}};
}

// Both ciphers start with their counters at 0. The phone's send counter runs in step with the
// daemon's receive counter as long as each sealed frame is opened once.
struct LiveTestPair {
    LiveStreamCipher phone{LiveStream::Role::phone, liveTestKeys(), liveTestStreamID};
    LiveStreamCipher daemon{LiveStream::Role::daemon, liveTestKeys(), liveTestStreamID};
};

// Turns a thrown stream error into a value that can be compared by kind or as a whole. Exceptions
// of other types pass through.
LiveStreamError liveStreamErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const LiveStreamError& error) {
        return error;
    }
    // When nothing was thrown the test is marked as failed, and a stand-alone error is returned so
    // that the caller's comparison still has a value.
    ADD_FAILURE() << "no stream error";
    return LiveStreamError::badInput("none");
}

Json liveVectors() {
    // The path is relative, so the tests have to run from the directory that holds tests/fixtures.
    std::ifstream in("tests/fixtures/live/stream-vectors.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

} // namespace

TEST(LiveStreamTest, FrameSizesAtTheLimits) {
    LiveTestPair pair;
    Bytes ping = pair.phone.seal(FT::ping, {});
    // An empty payload still costs 17 bytes: one type byte and the 16-byte GCM tag.
    EXPECT_EQ(ping.size(), 17u);
    EXPECT_EQ(pair.daemon.open(ping), (LiveOpenedFrame{FT::ping, {}}));

    // The largest payload: 65519 + 17 = 65536 bytes. One byte more is refused in the check below.
    Bytes largest(65519, 0xab);
    Bytes frame = pair.phone.seal(FT::rfb, largest);
    EXPECT_EQ(frame.size(), 65536u);
    EXPECT_EQ(pair.daemon.open(frame).payload, largest);

    EXPECT_EQ(liveStreamErrorOf([&] { pair.phone.seal(FT::rfb, Bytes(65520, 0)); }),
              LiveStreamError::badInput("payload too large"));
    // The refused seal used up no counter value; the ping and the large frame took 0 and 1.
    EXPECT_EQ(pair.phone.nextSendCounter(), 2u);

    // One byte under the minimum, one over the maximum, and nothing at all. These are reported as
    // protocol violations rather than failed authentication, and the receive counter stays at 2.
    for (std::size_t size : {std::size_t{16}, std::size_t{65537}, std::size_t{0}})
        EXPECT_EQ(liveStreamErrorOf([&] { pair.daemon.open(Bytes(size, 0)); }).kind,
                  LiveStreamError::Kind::protocolViolation)
            << size;
    EXPECT_EQ(pair.daemon.nextRecvCounter(), 2u);
}

TEST(LiveStreamTest, OrderReplayAndTamperingFailWithoutMovingTheCounter) {
    LiveTestPair pair;
    Bytes first = pair.phone.seal(FT::control, Bytes{'{', '}'});
    Bytes second = pair.phone.seal(FT::rfb, Bytes{9, 9});

    // The second frame was sealed with counter 1 while the daemon expects 0. Because the failure
    // leaves the counter at 0, the first frame still opens afterwards.
    EXPECT_EQ(liveStreamErrorOf([&] { pair.daemon.open(second); }).kind, LiveStreamError::Kind::authFailed);
    EXPECT_EQ(pair.daemon.nextRecvCounter(), 0u);
    EXPECT_EQ(pair.daemon.open(first).type, FT::control);
    // A replay: the daemon now expects counter 1, and this frame was sealed with 0.
    EXPECT_EQ(liveStreamErrorOf([&] { pair.daemon.open(first); }).kind, LiveStreamError::Kind::authFailed);

    // Flips each bit of the frame in turn, 19 bytes or 152 bits: two payload bytes plus the 17 of
    // overhead. If one failure moved the counter, the untouched frame would no longer open after
    // the loop.
    for (std::size_t bit = 0; bit < second.size() * 8; ++bit) {
        Bytes flipped = second;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        ASSERT_EQ(liveStreamErrorOf([&] { pair.daemon.open(flipped); }).kind,
                  LiveStreamError::Kind::authFailed)
            << bit;
    }
    EXPECT_EQ(pair.daemon.open(second).payload, (Bytes{9, 9}));

    // Its own frames, another stream id, or the other direction's key.
    LiveStreamCipher otherStream(LiveStream::Role::daemon, liveTestKeys(), Bytes(16, 0xee));
    // Sealed with the phone's counter 2, which is why the direct LiveFrame::open calls below pass
    // 2.
    Bytes third = pair.phone.seal(FT::rfb, Bytes{1});
    EXPECT_EQ(liveStreamErrorOf([&] { pair.phone.open(third); }).kind, LiveStreamError::Kind::authFailed);
    EXPECT_EQ(liveStreamErrorOf([&] { otherStream.open(third); }).kind, LiveStreamError::Kind::authFailed);
    auto keys = liveTestKeys();
    // Key, iv, stream id and counter are all right here and just the direction is wrong, so the
    // failure shows that the direction is authenticated too. The same call with the right
    // direction then opens the frame.
    EXPECT_EQ(liveStreamErrorOf([&] {
                  LiveFrame::open(keys.keyP2D, keys.ivP2D, liveTestStreamID, Dir::daemonToPhone, 2, third);
              }).kind,
              LiveStreamError::Kind::authFailed);
    EXPECT_EQ(
        LiveFrame::open(keys.keyP2D, keys.ivP2D, liveTestStreamID, Dir::phoneToDaemon, 2, third).payload,
        Bytes{1});
}

TEST(LiveStreamTest, UnknownTypeBytesAreProtocolViolations) {
    auto keys = liveTestKeys();
    LiveStreamCipher daemon(LiveStream::Role::daemon, keys, liveTestStreamID);
    for (std::uint8_t type : {0, 4}) {
        // A frame that authenticates but carries no known type byte.
        Bytes frame = LiveFrame::seal(keys.keyP2D, keys.ivP2D, liveTestStreamID, Dir::phoneToDaemon, 0,
                                      FT::rfb, Bytes{7});
        Bytes nonce = LiveFrame::nonce(keys.ivP2D, 0);
        Bytes aad = LiveFrame::aad(liveTestStreamID, Dir::phoneToDaemon, 0);
        zentrova::platform::Aes256GcmKey aes(keys.keyP2D);
        // With the right key, nonce and additional data the frame passes authentication, so the
        // error can come only from the type byte found after decryption.
        Bytes plain{type, 7};
        aes.sealInto(frame, nonce, plain, aad);
        EXPECT_EQ(liveStreamErrorOf([&] { daemon.open(frame); }).kind,
                  LiveStreamError::Kind::protocolViolation)
            << int(type);
        // The counter must stay at 0 for the next round as well, which seals its frame with
        // counter 0 again.
        EXPECT_EQ(daemon.nextRecvCounter(), 0u);
    }
}

TEST(LiveStreamTest, CountersNearTheLimitAndDestroy) {
    LiveTestPair pair;
    // The arguments are the new counter values, send first and then receive. The phone's send side
    // and the daemon's receive side have to be moved together or the next frame would not open.
    pair.phone.advanceCountersForTesting(LiveStream::rekeyThreshold - 1, 0);
    pair.daemon.advanceCountersForTesting(0, LiveStream::rekeyThreshold - 1);
    EXPECT_FALSE(pair.phone.needsRekey());
    EXPECT_EQ(pair.daemon.open(pair.phone.seal(FT::rfb, Bytes{1})).payload, Bytes{1});
    // The frame used rekeyThreshold - 1 and moved both counters to the threshold, which is where
    // needsRekey turns true. It is a signal and blocks nothing: the next frame still goes through.
    EXPECT_TRUE(pair.phone.needsRekey());
    EXPECT_TRUE(pair.daemon.needsRekey());
    EXPECT_EQ(pair.daemon.open(pair.phone.seal(FT::rfb, Bytes{2})).payload, Bytes{2}); // still works

    pair.phone.advanceCountersForTesting(LiveStream::counterLimit - 1, 0);
    pair.daemon.advanceCountersForTesting(0, LiveStream::counterLimit - 1);
    // counterLimit - 1 is the last value a frame may use. After this ping both ends stand at the
    // limit, and sealing and opening fail.
    EXPECT_EQ(pair.daemon.open(pair.phone.seal(FT::ping, {})).type, FT::ping);
    EXPECT_EQ(liveStreamErrorOf([&] { pair.phone.seal(FT::ping, {}); }).kind,
              LiveStreamError::Kind::counterExhausted);
    // 17 bytes is a valid frame size, so the exhausted counter is what gets reported and not a
    // size error.
    EXPECT_EQ(liveStreamErrorOf([&] { pair.daemon.open(Bytes(17, 0)); }).kind,
              LiveStreamError::Kind::counterExhausted);
    // The limit is enforced in LiveFrame::seal too, for callers that pass a counter themselves.
    EXPECT_EQ(liveStreamErrorOf([&] {
                  LiveFrame::seal(Bytes(32, 0), Bytes(4, 0), liveTestStreamID, Dir::phoneToDaemon,
                                  LiveStream::counterLimit, FT::ping, {});
              }).kind,
              LiveStreamError::Kind::counterExhausted);

    // Destroyed comes before the counter; the counters stay readable.
    pair.phone.destroy();
    // Destroying twice is allowed and changes nothing more.
    pair.phone.destroy();
    EXPECT_TRUE(pair.phone.isDestroyed());
    EXPECT_EQ(pair.phone.nextSendCounter(), LiveStream::counterLimit);
    EXPECT_EQ(liveStreamErrorOf([&] { pair.phone.seal(FT::ping, {}); }).kind,
              LiveStreamError::Kind::destroyed);
    // Three bytes would be a protocol violation on a live cipher, so this shows that the destroyed
    // check comes before the size check.
    EXPECT_EQ(liveStreamErrorOf([&] { pair.phone.open(Bytes(3, 0)); }).kind,
              LiveStreamError::Kind::destroyed);
}

// Bad input and use after destroy share 1011, while the other three errors have a code each that
// tells the peer what went wrong.
TEST(LiveStreamTest, CloseCodesOfTheErrors) {
    EXPECT_EQ(LiveStreamError::badInput("anything").closeCode(), 1011);
    EXPECT_EQ(LiveStreamError::authFailed().closeCode(), 4201);
    EXPECT_EQ(LiveStreamError::protocolViolation().closeCode(), 4203);
    EXPECT_EQ(LiveStreamError::counterExhausted().closeCode(), 4205);
    EXPECT_EQ(LiveStreamError::destroyed().closeCode(), 1011);
    // Equality takes the text into account, so the tests that compare whole badInput errors do
    // check which rule was broken.
    EXPECT_NE(LiveStreamError::badInput("a"), LiveStreamError::badInput("b"));
}

// The nonce is the 4 iv bytes followed by the counter as 8 big-endian bytes, 12 in all. The
// additional data is the 16-byte stream id, one direction byte (02 for daemon to phone) and the
// counter as 4 big-endian bytes, 21 in all.
TEST(LiveStreamTest, NonceAadAndBase64URL) {
    EXPECT_EQ(Hex::encode(LiveFrame::nonce(Bytes{0xa1, 0xa2, 0xa3, 0xa4}, 0x01020304)),
              "a1a2a3a40000000001020304");
    EXPECT_EQ(Hex::encode(LiveFrame::aad(liveTestStreamID, Dir::daemonToPhone, 0xfffffffe)),
              "000102030405060708090a0b0c0d0e0f02fffffffe");

    EXPECT_EQ(liveBase64URL(Bytes(16, 0)), std::string(22, 'A'));
    EXPECT_EQ(liveBytesFromBase64URL(std::string(22, 'A')), Bytes(16, 0));
    // These bytes yield the 6-bit values 62 and 63, the two that base64url writes as - and _
    // instead of + and /. 32 bytes become 43 characters because no padding is added.
    Bytes awkward(32, 0xfb);
    awkward[1] = 0xff;
    const std::string text = liveBase64URL(awkward);
    EXPECT_EQ(text.size(), 43u);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    EXPECT_NE(text.find_first_of("-_"), std::string::npos);
    EXPECT_EQ(liveBytesFromBase64URL(text), awkward);

    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    // Decoding accepts both alphabets, and an empty text gives empty bytes rather than a failure.
    // Foreign characters and spaces are refused, and so is a length of 5, since one character left
    // over after a group of four can't hold a whole byte.
    const Case cases[] = {
        {"-_-_", liveHex("fbffbf")}, {"+/+/", liveHex("fbffbf")}, {"", Bytes{}},
        {"AA*A", std::nullopt},      {"AA A", std::nullopt},      {"AAAAA", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(liveBytesFromBase64URL(c.text), c.bytes) << c.text;
}

TEST(LiveStreamTest, LabelsAreDistinctAsciiOfTheirLengths) {
    const std::string_view labels[] = {LiveStream::kdfLabel,         LiveStream::pskLabel,
                                       LiveKeySchedule::keyP2DLabel, LiveKeySchedule::keyD2PLabel,
                                       LiveKeySchedule::ivP2DLabel,  LiveKeySchedule::ivD2PLabel};
    // In the order of the labels above. The direction labels share their lengths in pairs, so
    // their content has to tell them apart.
    const std::size_t lengths[] = {23, 27, 7, 7, 6, 6};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(labels[i].size(), lengths[i]) << labels[i];
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(labels[i], labels[j]);
        // The lower bound leaves out the space as well as control characters.
        for (char c : labels[i])
            EXPECT_TRUE(c > 0x20 && c < 0x7f) << labels[i];
    }
}

// Fixed private keys make every later value repeatable, so a change in derivation or frame layout
// shows up as a difference from the fixture.
TEST(LiveKeyScheduleTest, OurKeysAndFramesEqualTheDeskDaemonsVectors) {
    const Json v = liveVectors();
    LiveKeySchedule::EphemeralKeyPair phone(Bytes(32, 0x11));
    LiveKeySchedule::EphemeralKeyPair daemon(Bytes(32, 0x22));
    EXPECT_EQ(Hex::encode(phone.publicKey()), v["phonePub"]);
    EXPECT_EQ(Hex::encode(daemon.publicKey()), v["daemonPub"]);
    Bytes shared = LiveKeySchedule::sharedSecret(phone, daemon.publicKey());
    EXPECT_EQ(Hex::encode(shared), v["shared"]);

    LiveStreamKeys keys = LiveKeySchedule::deriveKeys(shared, liveTestMachineKey, liveTestStreamID,
                                                      phone.publicKey(), daemon.publicKey(), liveTestDesk);
    EXPECT_EQ(Hex::encode(keys.keyP2D), v["keyP2D"]);
    EXPECT_EQ(Hex::encode(keys.keyD2P), v["keyD2P"]);
    EXPECT_EQ(Hex::encode(keys.ivP2D), v["ivP2D"]);
    EXPECT_EQ(Hex::encode(keys.ivD2P), v["ivD2P"]);

    for (const auto& f : v["frames"]) {
        const auto type = *LiveStream::frameType(f["type"].get<std::uint8_t>());
        const auto direction = *LiveStream::direction(f["direction"].get<std::uint8_t>());
        const bool p2d = direction == Dir::phoneToDaemon;
        // The counters are not read from the fixture: its phone-to-daemon frames use 0 and the
        // others use 5.
        const std::uint64_t counter = p2d ? 0 : 5;
        const Bytes& key = p2d ? keys.keyP2D : keys.keyD2P;
        const Bytes& iv = p2d ? keys.ivP2D : keys.ivD2P;
        const Bytes payload = liveHex(f["payload"]);
        // Nonces come from the iv and the counter, with nothing random, so a sealed frame can be
        // compared byte for byte.
        EXPECT_EQ(Hex::encode(LiveFrame::seal(key, iv, liveTestStreamID, direction, counter, type, payload)),
                  f["frame"]);
        EXPECT_EQ(LiveFrame::open(key, iv, liveTestStreamID, direction, counter, liveHex(f["frame"])),
                  (LiveOpenedFrame{type, payload}));
    }
}

TEST(LiveKeyScheduleTest, BothEndsAgreeAndAnyChangedInputSeparatesThem) {
    LiveKeySchedule::EphemeralKeyPair phone;
    LiveKeySchedule::EphemeralKeyPair daemon;
    const Bytes phonePub = phone.publicKey();
    const Bytes daemonPub = daemon.publicKey();
    // The peer key feeds the shared secret, while pPub and dPub go into the derivation alone. That
    // lets a public key be changed below with the shared secret left as it was.
    auto keysOf = [&](const LiveKeySchedule::EphemeralKeyPair& mine, const Bytes& peer, const Bytes& machine,
                      const Bytes& pPub, const Bytes& dPub, const std::string& desk) {
        return LiveKeySchedule::deriveKeys(LiveKeySchedule::sharedSecret(mine, peer), machine,
                                           liveTestStreamID, pPub, dPub, desk);
    };
    const auto reference = keysOf(daemon, phonePub, liveTestMachineKey, phonePub, daemonPub, liveTestDesk);
    EXPECT_EQ(keysOf(phone, daemonPub, liveTestMachineKey, phonePub, daemonPub, liveTestDesk), reference);

    Bytes machine = liveTestMachineKey;
    machine[31] ^= 1;
    // Only the copy given to the derivation changes, so a failure to open shows that the public
    // keys themselves are bound into the stream keys.
    Bytes otherPhone = phonePub;
    otherPhone[0] ^= 1;
    Bytes otherDaemon = daemonPub;
    otherDaemon[5] ^= 1;
    const LiveStreamKeys changed[] = {
        keysOf(phone, daemonPub, machine, phonePub, daemonPub, liveTestDesk),
        keysOf(phone, daemonPub, liveTestMachineKey, otherPhone, daemonPub, liveTestDesk),
        keysOf(phone, daemonPub, liveTestMachineKey, phonePub, otherDaemon, liveTestDesk),
        keysOf(phone, daemonPub, liveTestMachineKey, phonePub, daemonPub, "mac-mini:zenT"),
    };
    // A single changed bit in the machine key or a public key, or one letter's case in the desk
    // id, must be enough for the daemon to reject the phone's first frame.
    for (const auto& keys : changed) {
        LiveStreamCipher sender(LiveStream::Role::phone, keys, liveTestStreamID);
        LiveStreamCipher receiver(LiveStream::Role::daemon, reference, liveTestStreamID);
        EXPECT_EQ(liveStreamErrorOf([&] { receiver.open(sender.seal(FT::ping, {})); }).kind,
                  LiveStreamError::Kind::authFailed);
    }
}

TEST(LiveKeyScheduleTest, InputChecksInTheirOrder) {
    LiveKeySchedule::EphemeralKeyPair phone;
    const Bytes pub = phone.publicKey();
    const Bytes ok(32, 9);
    struct Case {
        Bytes shared, machine, stream;
        std::string desk;
        const char* text;
    };
    // Rows with two faults show the order of the checks. The first has a short secret and a short
    // machine key and reports the sizes; the third has a short machine key and an empty desk id
    // and reports the desk id. The machine key's own length is therefore checked last.
    const Case cases[] = {
        {Bytes(16, 1), Bytes(31, 1), liveTestStreamID, "d", "key schedule input sizes"},
        {ok, ok, Bytes(15, 1), "d", "key schedule input sizes"},
        {ok, Bytes(31, 1), liveTestStreamID, "", "deskID length"},
        {ok, ok, liveTestStreamID, std::string(65536, 'd'), "deskID length"},
        {ok, Bytes(31, 1), liveTestStreamID, "d", "machineKey must be 32 bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(liveStreamErrorOf(
                      [&] { LiveKeySchedule::deriveKeys(c.shared, c.machine, c.stream, pub, pub, c.desk); }),
                  LiveStreamError::badInput(c.text))
            << c.text;
    // 65535 is the longest desk id accepted, one less than the refused row above.
    EXPECT_NO_THROW(LiveKeySchedule::deriveKeys(ok, ok, liveTestStreamID, pub, pub, std::string(65535, 'd')));

    EXPECT_EQ(liveStreamErrorOf([&] { LiveKeySchedule::sharedSecret(phone, Bytes(31, 1)); }),
              LiveStreamError::badInput("peer public key"));
    // A low-order point: the agreement gives zeros.
    EXPECT_EQ(liveStreamErrorOf([&] { LiveKeySchedule::sharedSecret(phone, Bytes(32, 0)); }).kind,
              LiveStreamError::Kind::authFailed);
    // The number 1, low byte first, is another low-order point. Like the zero key it has the right
    // length, so it fails as an authentication error and not as bad input.
    Bytes orderOne(32, 0);
    orderOne[0] = 1;
    EXPECT_EQ(liveStreamErrorOf([&] { LiveKeySchedule::sharedSecret(phone, orderOne); }).kind,
              LiveStreamError::Kind::authFailed);
}

TEST(LiveStreamFactoryTest, MintAttachExpiryAndBurning) {
    LiveKeySchedule::EphemeralKeyPair phone;
    LiveKeySchedule::EphemeralKeyPair daemon;
    LiveStreamFactory factory(30);
    // Everything but the id, the time and the daemon's key stays fixed, so each failure below
    // comes from one of these three.
    auto attach = [&](const std::string& id, double now, const Bytes& daemonPub) {
        return factory.attach(LiveStream::Role::phone, id, liveTestStreamID, phone, phone.publicKey(),
                              daemonPub, liveTestMachineKey, liveTestDesk, now);
    };
    auto failure = [&](const std::string& id, double now, const Bytes& daemonPub) {
        return liveStreamErrorOf([&] { attach(id, now, daemonPub); });
    };

    EXPECT_EQ(failure("never", 0, daemon.publicKey()), LiveStreamError::badInput("unknown-stream"));
    EXPECT_EQ(factory.state("never"), std::nullopt);
    // Closing an id that was never minted must not create an entry for it.
    factory.socketClosed("never");
    EXPECT_EQ(factory.state("never"), std::nullopt);

    factory.mint("a", 1000);
    EXPECT_EQ(factory.state("a"), LiveStreamState::pending);
    // A malformed peer key does not use up the id: it stays pending, and the attach that follows
    // succeeds.
    EXPECT_EQ(failure("a", 1000, Bytes(31, 0)), LiveStreamError::badInput("peer public key"));
    EXPECT_EQ(factory.state("a"), LiveStreamState::pending);
    // With a lifetime of 30, an id minted at 1000 can be attached at 1029.999 but no longer at
    // 1030, as b shows.
    auto cipher = attach("a", 1029.999, daemon.publicKey());
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->role(), LiveStream::Role::phone);
    EXPECT_EQ(cipher->nextSendCounter(), 0u);
    EXPECT_EQ(factory.state("a"), LiveStreamState::attached);
    // An id attaches once. The time 1001 is within the lifetime, so the refusal comes from the
    // earlier attach.
    EXPECT_EQ(failure("a", 1001, daemon.publicKey()), LiveStreamError::badInput("stream-burned"));

    factory.mint("b", 1000);
    EXPECT_EQ(failure("b", 1030, daemon.publicKey()), LiveStreamError::badInput("stream-expired"));
    EXPECT_EQ(factory.state("b"), LiveStreamState::burned);

    factory.mint("c", 1000);
    // Closing the socket burns an id even when it was never attached.
    factory.socketClosed("c");
    EXPECT_EQ(factory.state("c"), LiveStreamState::burned);
    // Whether an id was attached, expired or closed, it can't be minted again, not even long after
    // its lifetime.
    for (const char* id : {"a", "b", "c"})
        EXPECT_EQ(liveStreamErrorOf([&] { factory.mint(id, 2000); }),
                  LiveStreamError::badInput("stream-id-reused"))
            << id;
}

// The check of the state and the change to attached must happen as one step; otherwise both
// threads could see a pending id and get ciphers with the same keys and counters. Repeating the
// race 20 times gives the threads more chances to collide.
TEST(LiveStreamFactoryTest, TwoThreadsAttachingOneIdGetOneCipher) {
    LiveKeySchedule::EphemeralKeyPair phone;
    LiveKeySchedule::EphemeralKeyPair daemon;
    for (int round = 0; round < 20; ++round) {
        // A new factory each round, because an id can't be minted twice in one.
        LiveStreamFactory factory(30);
        factory.mint("s", 0);
        std::atomic<int> ciphers{0};
        std::atomic<int> burned{0};
        auto attach = [&] {
            try {
                if (factory.attach(LiveStream::Role::phone, "s", liveTestStreamID, phone, phone.publicKey(),
                                   daemon.publicKey(), liveTestMachineKey, liveTestDesk, 1))
                    ++ciphers;
            } catch (const LiveStreamError& e) {
                // Just this one error is counted, so a thread that failed for another reason would
                // leave burned at 0 and the test would fail.
                if (e == LiveStreamError::badInput("stream-burned"))
                    ++burned;
            }
        };
        std::thread a(attach);
        std::thread b(attach);
        a.join();
        b.join();
        EXPECT_EQ(ciphers.load(), 1);
        EXPECT_EQ(burned.load(), 1);
    }
}
