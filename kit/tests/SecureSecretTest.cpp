/*
 * Checks that a SecureSecret shares its bytes between copies, can be wiped, hides its content when
 * printed and locks around access. Copies are handles to one buffer, so a wipe through one shows
 * in the others. The last three tests deal with the lock: comparing with itself inside a closure,
 * a closure that throws, and two threads comparing in opposite orders.
 */
#include "kit/Crypto/SecureSecret.hpp"

#include "kit/tests/CryptoTestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;

TEST(SecureSecretTest, RandomSecretsNeedAPositiveCount) {
    EXPECT_FALSE(SecureSecret::random(0));
    EXPECT_FALSE(SecureSecret::random(-1));
    auto secret = SecureSecret::random(32);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->count(), 32u);
    EXPECT_NE(secret->data(), repeated(32, 0));
    EXPECT_NE(*secret, *SecureSecret::random(32));
}

TEST(SecureSecretTest, WipeZeroesOnceAndKeepsTheLength) {
    SecureSecret secret(repeated(16, 0xAB));
    // Copying makes a second handle, which is why the wipe through it below must show up in the
    // first one.
    SecureSecret handle = secret; // the same bytes
    EXPECT_FALSE(secret.isWiped());
    EXPECT_EQ(secret.description(), "SecureSecret(<redacted>)");
    EXPECT_EQ(handle.data(), repeated(16, 0xAB));

    handle.wipe();
    // A second wipe must do no harm.
    handle.wipe();
    EXPECT_TRUE(secret.isWiped());
    EXPECT_EQ(secret.count(), 16u);
    EXPECT_EQ(secret.data(), repeated(16, 0));
    EXPECT_TRUE(secret.withUnsafeBytes(
        [](ByteView bytes) { return Bytes(bytes.begin(), bytes.end()) == repeated(16, 0); }));
    EXPECT_EQ(secret.description(), "SecureSecret(<wiped>)");
    EXPECT_EQ(secret.debugDescription(), "SecureSecret(<wiped>)");
    // A wiped secret equals a fresh one of 16 zero bytes, so equality looks at the bytes and not
    // at the wiped state.
    EXPECT_EQ(secret, SecureSecret(repeated(16, 0)));
}

TEST(SecureSecretTest, PrintedFormsNeverShowTheBytes) {
    SecureSecret secret(zentrova::platform::bytesOf("hunter2-hunter2"));
    std::ostringstream out;
    out << secret;
    EXPECT_EQ(out.str(), "SecureSecret(<redacted>)");
    EXPECT_EQ(::testing::PrintToString(secret), "SecureSecret(<redacted>)");
}

TEST(SecureSecretTest, EqualityComparesBytesAndLengths) {
    SecureSecret a(repeated(32, 1));
    EXPECT_EQ(a, SecureSecret(repeated(32, 1)));
    EXPECT_NE(a, SecureSecret(repeated(32, 2)));
    EXPECT_NE(SecureSecret(repeated(31, 1)), a);
    EXPECT_EQ(SecureSecret(Bytes{}), SecureSecret(Bytes{}));
    // Comparing a secret with itself takes no lock, so it works even while the lock is held.
    EXPECT_TRUE(a.withUnsafeBytes([&](ByteView) { return a == a; }));
}

TEST(SecureSecretTest, ClosureErrorsPassThroughAndReleaseTheLock) {
    SecureSecret secret(repeated(4, 1));
    EXPECT_THROW(secret.withUnsafeBytes([](ByteView) -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    // This read would hang if the throwing closure had left the lock held.
    EXPECT_EQ(secret.data(), repeated(4, 1));
}

TEST(SecureSecretTest, ComparisonsInOppositeOrdersDoNotDeadlock) {
    SecureSecret a(repeated(32, 3));
    SecureSecret b(repeated(32, 3));
    // Both secrets hold equal bytes, so a false result is a failure. If each comparison locked its
    // left side first, the two threads could wait for each other forever, and the test would hang
    // in join instead of failing.
    auto compare = [](const SecureSecret& x, const SecureSecret& y) {
        for (int i = 0; i < 20000; ++i)
            if (!(x == y))
                ADD_FAILURE();
    };
    std::thread first(compare, std::cref(a), std::cref(b));
    std::thread second(compare, std::cref(b), std::cref(a));
    first.join();
    second.join();
}
