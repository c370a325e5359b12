/*
 * Checks that a session can be invalidated from several threads at once, that this cannot be
 * undone, and that the token and server address stay readable afterwards.
 */
#include "kit/Credentials/AuthSession.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrova::kit;

TEST(AuthSessionTest, InvalidationIsOneWayAndKeepsTheCredentials) {
    AuthSession session(
        Credentials{"tok", "secret", *zentrova::platform::Url::parse("https://r.example"), "apple", "id"});
    EXPECT_FALSE(session.isInvalidated());
    EXPECT_EQ(session.token(), "tok");

    // Four threads write and read the flag together, and repeated invalidation must be harmless.
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            session.invalidate();
            (void)session.isInvalidated();
        });
    for (auto& c : clients)
        c.join();
    EXPECT_TRUE(session.isInvalidated());
    session.invalidate();
    EXPECT_TRUE(session.isInvalidated());
    EXPECT_EQ(session.token(), "tok");
    EXPECT_EQ(session.credentials().serverURL.string(), "https://r.example");
}
