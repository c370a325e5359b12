#include "platform/crypto/Aes256Gcm.hpp"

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
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes tampered = sealed;
        tampered[i] ^= 0x01;
        EXPECT_FALSE(Aes256Gcm::open(key, nonce, tampered)) << "byte " << i;
    }
    EXPECT_FALSE(Aes256Gcm::open(key, nonce, ByteView(sealed).first(15)));
    EXPECT_FALSE(Aes256Gcm::open(Bytes(32, 8), nonce, sealed));
    EXPECT_FALSE(Aes256Gcm::open(key, Bytes(12, 0), sealed));
}

TEST(Aes256GcmTest, WrongKeyOrNonceSizeIsRefusedBeforeOpenSsl) {
    for (auto [keySize, nonceSize] : {std::pair{31, 12}, {33, 12}, {32, 11}, {32, 16}}) {
        try {
            Aes256Gcm::seal(Bytes(keySize, 0), Bytes(nonceSize, 0), {});
            ADD_FAILURE() << keySize << "/" << nonceSize;
        } catch (const CryptoError& e) {
            EXPECT_EQ(e.code, CryptoError::Code::invalidLength);
        }
    }
}
