/*
 * Checks the AES-GCM envelope in its two forms, the stateless functions that take a key per call
 * and the prepared key object, and the session encryptor shared between threads. The tests rely on
 * one layout: a version byte 0, a 12-byte nonce, the ciphertext at the plaintext's length and a
 * 16-byte tag. They cover known bytes, the order of the errors, tampering, agreement of the two
 * forms and concurrent use. The last test gathers nonces from two processes and an extra thread
 * and expects no duplicate among them.
 */
#include "kit/Crypto/AESGCMEnvelope.hpp"

#include "kit/Crypto/AESGCMEnvelopeKey.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/tests/CryptoTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::bytesOf;
using zentrova::platform::ByteView;
using AESGCMEnvelopeCode = AESGCMEnvelopeError::Code;

TEST(AESGCMEnvelopeTest, FixedNonceGivesKnownBytes) {
    struct Case {
        Bytes key, nonce, plaintext;
        const char* envelope;
    };
    const Case cases[] = {
        {repeated(32, 0), repeated(12, 0), {}, "00000000000000000000000000530f8afbc74536b9a963b4f1c4cb738b"},
        {repeated(32, 0), repeated(12, 0), repeated(16, 0),
         "00000000000000000000000000cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        // Sealed by Node's own AES-GCM.
        {repeated(32, 7), repeated(12, 12), Bytes(bytesOf("{\"a\":1}").begin(), bytesOf("{\"a\":1}").end()),
         "000c0c0c0c0c0c0c0c0c0c0c0cc1b7f03213a8f57297bee4e6eb6fd7ca1542b649cce31c"},
    };
    for (const auto& c : cases) {
        // A fixed nonce leaves nothing random in the envelope, so it can be compared byte for
        // byte; the next line opens the same known bytes and so checks both directions
        // independently.
        EXPECT_EQ(hexOf(AESGCMEnvelope::encryptWithFixedNonce(c.plaintext, c.key, c.nonce)), c.envelope);
        EXPECT_EQ(AESGCMEnvelope::decrypt(hex(c.envelope), c.key), c.plaintext);
    }
}

TEST(AESGCMEnvelopeTest, SealsWithAFreshNonceEveryTime) {
    const Bytes key = repeated(32, 3);
    const Bytes plaintext = repeated(40, 'x');
    Bytes first = AESGCMEnvelope::encrypt(plaintext, key);
    Bytes second = AESGCMEnvelope::encrypt(plaintext, key);
    // The overhead is 1 version byte, 12 nonce bytes and 16 tag bytes, 29 in all, so 40 bytes of
    // plaintext give 69.
    ASSERT_EQ(first.size(), 29u + plaintext.size());
    EXPECT_EQ(first[0], 0x00);
    EXPECT_NE(Bytes(first.begin() + 1, first.begin() + 13), Bytes(second.begin() + 1, second.begin() + 13));
    // Between the nonce and the tag lies the ciphertext. Key and plaintext are the same in both
    // envelopes, so a difference here comes from the nonce.
    EXPECT_NE(Bytes(first.begin() + 13, first.end() - 16), Bytes(second.begin() + 13, second.end() - 16));
    EXPECT_EQ(AESGCMEnvelope::decrypt(first, key), plaintext);
    EXPECT_EQ(AESGCMEnvelope::decrypt(second, key), plaintext);

    Bytes empty = AESGCMEnvelope::encrypt({}, key);
    EXPECT_EQ(empty.size(), 29u);
    EXPECT_TRUE(AESGCMEnvelope::decrypt(empty, key).empty());
}

TEST(AESGCMEnvelopeTest, ErrorsComeInTheirOrder) {
    const Bytes key = repeated(32, 1);
    const Bytes good = AESGCMEnvelope::encrypt(bytesOf("payload"), key);
    // Long enough to pass the length check, so that the version byte is what gets it refused.
    Bytes version1 = repeated(29, 0);
    version1[0] = 0x01;
    struct Case {
        const char* name;
        Bytes data, key;
        AESGCMEnvelopeCode expected;
    };
    // The first case is wrong in two ways, a 31-byte key and a 3-byte envelope, and expects
    // invalidKey: the key is judged before the data. After that come length, version and tag. 28
    // bytes is one short of the smallest envelope, and 29 zeros have a valid length and version,
    // so they fail only at the tag.
    const Case cases[] = {
        {"short key with a malformed envelope", repeated(3, 9), repeated(31, 1),
         AESGCMEnvelopeCode::invalidKey},
        {"long key", good, repeated(33, 1), AESGCMEnvelopeCode::invalidKey},
        {"28 bytes", repeated(28, 0), key, AESGCMEnvelopeCode::invalidBundle},
        {"version 1", version1, key, AESGCMEnvelopeCode::unsupportedVersion},
        {"zeros", repeated(29, 0), key, AESGCMEnvelopeCode::authenticationFailed},
        {"another key", good, repeated(32, 2), AESGCMEnvelopeCode::authenticationFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { AESGCMEnvelope::decrypt(c.data, c.key); }),
                  c.expected)
            << c.name;
    for (std::size_t size : {31u, 33u})
        EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { AESGCMEnvelope::encrypt({}, repeated(size, 1)); }),
                  AESGCMEnvelopeCode::invalidKey);
}

TEST(AESGCMEnvelopeTest, AnyFlippedBitAfterTheVersionFailsAuthentication) {
    const Bytes key = repeated(32, 5);
    const Bytes good = AESGCMEnvelope::encrypt(bytesOf("abc"), key);
    // Starts at 1 because a changed byte 0 is a matter of the version, not of authentication.
    // "abc" seals to 32 bytes, so 31 bytes with 8 bits each give 248 altered envelopes.
    for (std::size_t i = 1; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            // A new copy for each round, so that exactly one bit differs from the good envelope.
            Bytes tampered = good;
            tampered[i] ^= static_cast<std::uint8_t>(1 << bit);
            EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { AESGCMEnvelope::decrypt(tampered, key); }),
                      AESGCMEnvelopeCode::authenticationFailed)
                << "byte " << i << " bit " << bit;
        }
    }
}

TEST(AESGCMEnvelopeTest, APreparedKeyMakesTheSameEnvelopeAndErrors) {
    const Bytes key = repeated(32, 4);
    AESGCMEnvelopeKey prepared(key);
    const auto json = bytesOf("{\"t\":1}");
    for (const Bytes& plaintext : {Bytes{}, Bytes(json.begin(), json.end()), repeated(70000, 'y')}) {
        const Bytes fromKey = prepared.encrypt(plaintext);
        const Bytes stateless = AESGCMEnvelope::encrypt(plaintext, key);
        ASSERT_EQ(fromKey.size(), 29u + plaintext.size());
        EXPECT_EQ(fromKey[0], 0x00);
        EXPECT_EQ(AESGCMEnvelope::decrypt(fromKey, key), plaintext);
        // Opening crosswise, here and in the line before, shows that envelopes of either form can
        // be read by the other.
        EXPECT_EQ(prepared.decrypt(stateless), plaintext);
        // The same nonce gives the stateless form's bytes exactly.
        EXPECT_EQ(fromKey,
                  AESGCMEnvelope::encryptWithFixedNonce(plaintext, key, ByteView(fromKey).subspan(1, 12)));
    }
    // A failed open leaves the key usable.
    Bytes tampered = prepared.encrypt(bytesOf("abc"));
    // The last byte belongs to the tag, so the ciphertext stays intact and only the check value is
    // wrong.
    tampered.back() ^= 1;
    const Bytes otherKeyEnvelope = AESGCMEnvelope::encrypt(bytesOf("x"), repeated(32, 9));
    Bytes version1 = repeated(29, 0);
    version1[0] = 0x01;
    struct Case {
        const char* name;
        Bytes data;
        AESGCMEnvelopeCode expected;
    };
    const Case cases[] = {
        {"28 bytes", repeated(28, 0), AESGCMEnvelopeCode::invalidBundle},
        {"version 1", version1, AESGCMEnvelopeCode::unsupportedVersion},
        {"tampered tag", tampered, AESGCMEnvelopeCode::authenticationFailed},
        {"another key", otherKeyEnvelope, AESGCMEnvelopeCode::authenticationFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { prepared.decrypt(c.data); }), c.expected) << c.name;
    // Uses the same prepared object after the four failed opens above, so a state left behind by a
    // failure would show here.
    EXPECT_EQ(prepared.decrypt(prepared.encrypt(json)), Bytes(json.begin(), json.end()));
    for (std::size_t size : {0u, 31u, 33u})
        EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { AESGCMEnvelopeKey{repeated(size, 1)}; }),
                  AESGCMEnvelopeCode::invalidKey);
}

TEST(AESGCMEnvelopeTest, AnEncryptorSharedByThreadsSealsAndOpensCorrectly) {
    const Bytes key = repeated(32, 8);
    DataKeySessionEncryptor shared(key);
    std::vector<std::thread> threads;
    // One slot for each thread: no two threads write the same element, so no lock is needed, and
    // the vector is read after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const Bytes plaintext = repeated(static_cast<std::size_t>(i), static_cast<std::uint8_t>(t));
                // Seals twice per round: one envelope is opened by the shared encryptor itself,
                // the other by the stateless form with the raw key, so a fault common to sealing
                // and opening in the encryptor does not go unnoticed.
                if (shared.decrypt(shared.encrypt(plaintext)) != plaintext ||
                    AESGCMEnvelope::decrypt(shared.encrypt(plaintext), key) != plaintext)
                    ++failures[static_cast<std::size_t>(t)];
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

namespace {

using Nonce = std::array<std::uint8_t, 12>;

Nonce nonceOf(const Bytes& envelope) {
    Nonce nonce{};
    // Skips the version byte and takes bytes 1 to 12. The envelope must hold at least 13 bytes.
    std::copy(envelope.begin() + 1, envelope.begin() + 13, nonce.begin());
    return nonce;
}

// Nonces of envelopes sealed both ways, alternating.
std::vector<Nonce> sealNonces(AESGCMEnvelopeKey& prepared, const Bytes& key, int count) {
    std::vector<Nonce> out;
    for (int i = 0; i < count; ++i)
        out.push_back(nonceOf(i % 2 ? prepared.encrypt({}) : AESGCMEnvelope::encrypt({}, key)));
    return out;
}

} // namespace

TEST(AESGCMEnvelopeTest, NoncesNeverRepeatAcrossThreadsOrAFork) {
    const Bytes key = repeated(32, 6);
    AESGCMEnvelopeKey prepared(key);
    // Both processes start from the same, partly used state of the generator.
    std::vector<Nonce> all = sealNonces(prepared, key, 3);
    constexpr int perProcess = 1000;

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        const auto nonces = sealNonces(prepared, key, perProcess);
        const auto* data = reinterpret_cast<const char*>(nonces.data());
        // 1000 nonces of 12 bytes are 12000 bytes, sent as one flat block. A write may take only
        // part of it, so the loop goes on from where the last one stopped.
        std::size_t left = nonces.size() * sizeof(Nonce);
        while (left > 0) {
            const ssize_t written = ::write(pipeEnds[1], data, left);
            // Leaves with _exit, so that the child neither goes on with the parent's tests nor
            // runs its exit handlers.
            if (written <= 0)
                ::_exit(2);
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::vector<Nonce> fromChild(perProcess);
    auto* data = reinterpret_cast<char*>(fromChild.data());
    std::size_t left = fromChild.size() * sizeof(Nonce);
    // Drains the pipe before waiting for the child; in the opposite order a child blocked on a
    // full pipe would never exit. The parent has closed its own write end, so a child that dies
    // early shows up as end of file.
    while (left > 0) {
        const ssize_t got = ::read(pipeEnds[0], data, left);
        if (got <= 0)
            break;
        data += got;
        left -= static_cast<std::size_t>(got);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(left, 0u);

    // Sealed after the fork, from the state that the child inherited too. A generator that merely
    // carried on from that state would give both processes the same nonces.
    std::vector<Nonce> fromParent = sealNonces(prepared, key, perProcess);
    std::vector<Nonce> fromThread;
    std::thread([&] {
        for (int i = 0; i < perProcess; ++i)
            fromThread.push_back(nonceOf(AESGCMEnvelope::encrypt({}, key)));
    }).join();

    for (const std::vector<Nonce>* batch : {&fromChild, &fromParent, &fromThread})
        all.insert(all.end(), batch->begin(), batch->end());
    // A set drops duplicates, so equal sizes mean that the 3 nonces from before the fork and the
    // three batches of 1000, 3003 in all, are distinct.
    EXPECT_EQ(std::set<Nonce>(all.begin(), all.end()).size(), all.size());
}
