/*
 * Checks that new secrets have 32 bytes and differ from call to call, and that a generator
 * reporting failure leads to an error and not to a secret.
 */
#include "kit/Auth/PeltoAuth.hpp"

#include "kit/Auth/PeltoAuthError.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace zentrova::kit;

TEST(PeltoAuthTest, NewSecretsAre32FreshBytesOrAnError) {
    auto a = PeltoAuth::newSecret();
    auto b = PeltoAuth::newSecret();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(b.size(), 32u);
    EXPECT_NE(a, b);

    try {
        // Stands in for the random source and reports failure through a nonzero status.
        PeltoAuth::newSecret([](std::span<std::uint8_t>) { return std::int32_t{-1}; });
        FAIL() << "a failed generator was not reported";
    } catch (const PeltoAuthError& e) {
        EXPECT_EQ(e.code, PeltoAuthError::Code::invalidSecret);
    }
    std::unordered_set<PeltoAuthError> distinct{PeltoAuthError(PeltoAuthError::Code::invalidSecret),
                                                PeltoAuthError(PeltoAuthError::Code::invalidResponse),
                                                PeltoAuthError(PeltoAuthError::Code::invalidResponse)};
    // Equality and hash go by the code, so the repeated invalidResponse is dropped.
    EXPECT_EQ(distinct.size(), 2u);
}
