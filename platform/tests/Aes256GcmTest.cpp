/*
 * Checks AES-256-GCM sealing and opening against fixed answers, damaged input and a second route
 * to the same result. The one-shot calls take the key each time, while a kept key object is built
 * from a key and then seals and opens with it; both must write the same bytes. A sealed message is
 * the ciphertext followed by a 16-byte tag, and the nonce is not part of it, so the opener has to
 * supply the nonce again. A failed open gives an empty result, whereas a key or nonce of the wrong
 * length makes seal throw.
 */
#include "platform/crypto/Aes256Gcm.hpp"

#include "platform/crypto/Aes256GcmKey.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/tests/CryptoPrimitivesTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;
using testsupport::hex;
using testsupport::hexOf;

TEST(Aes256GcmTest, KnownAnswersWithZeroKeyAndNonce) {
    const Bytes key(32, 0);
    const Bytes nonce(12, 0);
    struct Case {
        Bytes plaintext;
        std::string sealed;
    };
    // The empty plaintext seals to the tag alone, 16 bytes or 32 hex digits. Sixteen zero bytes
    // seal to 32 bytes, the ciphertext first and the tag after it.
    const Case cases[] = {
        {{}, "530f8afbc74536b9a963b4f1c4cb738b"},
        {Bytes(16, 0), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    };
    for (const auto& c : cases) {
        Bytes sealed = Aes256Gcm::seal(key, nonce, c.plaintext);
        EXPECT_EQ(hexOf(sealed), c.sealed);
        EXPECT_EQ(Aes256Gcm::open(key, nonce, sealed), c.plaintext);
    }
}

TEST(Aes256GcmTest, OpenRejectsTamperingShortInputAndWrongKey) {
    const Bytes key(32, 7);
    const Bytes nonce(12, 9);
    Bytes sealed = Aes256Gcm::seal(key, nonce, bytesOf("hello"));
    // The 5 bytes of "hello" seal to 21, so indexes 0 to 4 flip a bit of the ciphertext and 5 to
    // 20 a bit of the tag.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes tampered = sealed;
        tampered[i] ^= 0x01;
        EXPECT_FALSE(Aes256Gcm::open(key, nonce, tampered)) << "byte " << i;
    }
    // Fifteen bytes cannot hold even the tag, so there is no ciphertext length to work out and
    // open has to refuse.
    EXPECT_FALSE(Aes256Gcm::open(key, nonce, ByteView(sealed).first(15)));
    EXPECT_FALSE(Aes256Gcm::open(Bytes(32, 8), nonce, sealed));
    EXPECT_FALSE(Aes256Gcm::open(key, Bytes(12, 0), sealed));
}

// A thread's context keeps the last key it expanded: each seal and open, whatever key came before
// it (one that differs only in its last byte included), is the one its own key gives.
TEST(Aes256GcmTest, EachCallUsesItsOwnKeyWhateverCameBefore) {
    Bytes nearly(32, 7);
    nearly.back() = 8;
    // From the third entry on, the keys alternate between two that share their first 31 bytes, so
    // a stale expansion would show in either direction.
    const std::vector<Bytes> keys{Bytes(32, 7), Bytes(32, 1), Bytes(32, 7), nearly, Bytes(32, 7), nearly};
    const Bytes nonce(12, 3);
    const auto plaintextView = bytesOf("a mirrored record");
    const Bytes plaintext(plaintextView.begin(), plaintextView.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Bytes sealed = Aes256Gcm::seal(keys[i], nonce, plaintext);
        Aes256GcmKey kept(keys[i]);
        Bytes expected(plaintext.size() + Aes256Gcm::tagSize);
        kept.sealInto(expected, nonce, plaintext);
        EXPECT_EQ(sealed, expected) << "seal " << i;
        EXPECT_EQ(Aes256Gcm::open(keys[i], nonce, sealed), plaintext) << "open " << i;
        Bytes other = keys[i];
        // This altered key is also the last one the one-shot form gets in the round, so the next
        // seal follows a failed open under a different key.
        other.back() ^= 0x80;
        EXPECT_FALSE(Aes256Gcm::open(other, nonce, sealed)) << "another key " << i;
    }
}

TEST(Aes256GcmTest, WrongKeyOrNonceSizeIsRefusedBeforeOpenSsl) {
    // Each pair is wrong in one length only, so neither check can hide behind the other.
    for (auto [keySize, nonceSize] : {std::pair{31, 12}, {33, 12}, {32, 11}, {32, 16}}) {
        try {
            Aes256Gcm::seal(Bytes(keySize, 0), Bytes(nonceSize, 0), {});
            ADD_FAILURE() << keySize << "/" << nonceSize;
        } catch (const CryptoError& e) {
            EXPECT_EQ(e.code, CryptoError::Code::invalidLength);
        }
    }
}

TEST(Aes256GcmTest, AKeptKeyAuthenticatesAssociatedData) {
    // Published AES-GCM test case 16: AES-256 with 20 bytes of associated data.
    const Bytes key = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const Bytes nonce = hex("cafebabefacedbaddecaf888");
    const Bytes plaintext =
        hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532f"
            "cf0e2449a6b525b16aedf5aa0de657ba637b39");
    const Bytes aad = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    Aes256GcmKey kept(key);
    // The caller sizes the output for sealInto: 60 bytes of plaintext and 16 of tag, 76 in all.
    Bytes sealed(plaintext.size() + 16);
    kept.sealInto(sealed, nonce, plaintext, aad);
    EXPECT_EQ(hexOf(sealed),
              "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b"
              "08b1056828838c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b");
    EXPECT_EQ(kept.open(nonce, sealed, aad), plaintext);
    Bytes otherAad = aad;
    // Associated data is authenticated but not stored in the sealed bytes. Opening with one bit of
    // it changed, or with none at all, must fail although the key, nonce and ciphertext are right.
    otherAad.back() ^= 1;
    EXPECT_FALSE(kept.open(nonce, sealed, otherAad));
    EXPECT_FALSE(kept.open(nonce, sealed));
    // Without associated data the kept key writes what the one-shot form writes.
    Bytes plain(plaintext.size() + 16);
    kept.sealInto(plain, nonce, plaintext);
    EXPECT_EQ(plain, Aes256Gcm::seal(key, nonce, plaintext));
}
