/*
 * Pins HMAC and the plain SHA-256 digest to known outputs, then uses the in-memory digest as the
 * yardstick for digesting a file. The vectors therefore come first in importance: the file test
 * proves only that FileDigest and Digest agree. Digests in the tables are compared as hex text,
 * the others as raw results.
 */
#include "platform/crypto/Hmac.hpp"

#include "platform/crypto/Digest.hpp"
#include "platform/crypto/FileDigest.hpp"
#include "platform/tests/CryptoPrimitivesTestSupport.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace zentrova::platform;
using testsupport::hexOf;

TEST(HmacTest, MatchesTheReferenceVectors) {
    struct Case {
        Bytes key;
        std::string data;
        const char* sha256;
        const char* sha512;
    };
    const Case cases[] = {
        {Bytes(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {Bytes(bytesOf("Jefe").begin(), bytesOf("Jefe").end()), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexOf(Hmac::sha256(c.key, bytesOf(c.data))), c.sha256) << c.data;
        EXPECT_EQ(hexOf(Hmac::sha512(c.key, bytesOf(c.data))), c.sha512) << c.data;
    }
}

TEST(HmacTest, EmptyKeyAndMessageAreValidInputs) {
    // An empty key is padded with zeros, exactly like an explicit block of zeros.
    EXPECT_EQ(Hmac::sha512({}, {}), Hmac::sha512(Bytes(128, 0), {}));
    // The zero block has the size of the hash's own block, to which HMAC pads a short key: 128
    // bytes for SHA-512 above, 64 for SHA-256 here.
    EXPECT_EQ(Hmac::sha256({}, bytesOf("x")), Hmac::sha256(Bytes(64, 0), bytesOf("x")));
}

TEST(DigestTest, Sha256MatchesTheReferenceVectors) {
    struct Case {
        std::string data;
        const char* sha256;
    };
    // The lengths take different paths through the padding, which adds a marker byte and an 8-byte
    // length. The 56-byte text needs 56 + 1 + 8 = 65 bytes and so spills into a second 64-byte
    // block, while a million bytes fill exactly 15625 blocks and leave the padding a block of its
    // own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexOf(Digest::sha256(c.data)), c.sha256) << c.data.size();
        EXPECT_EQ(hexOf(Digest::sha256(bytesOf(c.data))), c.sha256) << c.data.size();
    }
}

TEST(DigestTest, AFileIsDigestedPieceByPieceAsItsWholeContents) {
    zentrova::testing::TempDir dir{"zv-digest"};
    // Empty, shorter than one read, and a million bytes across many reads with a short last one.
    for (const std::string& contents : {std::string(), std::string("abc"), std::string(1000000, 'a')}) {
        const auto path = dir.write("file", contents);
        const auto digest = FileDigest::sha256(path);
        // An assertion that ends the test, because the next line dereferences the result.
        ASSERT_TRUE(digest) << contents.size();
        EXPECT_EQ(*digest, Digest::sha256(contents)) << contents.size();
    }
    // A path that cannot be digested gives an empty result and no exception, unlike the empty file
    // above, which has a digest.
    EXPECT_FALSE(FileDigest::sha256(dir.path() / "missing"));
    EXPECT_FALSE(FileDigest::sha256(dir.path())) << "a folder has no contents to digest";
}
