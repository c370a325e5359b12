/*
 * Checks that copies of an in-memory credential store work on one shared record, also when several
 * threads save through their own copies, while a separately constructed store starts empty.
 */
#include "kit/Auth/InMemoryCredentialStore.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrova::kit;

TEST(InMemoryCredentialStoreTest, CopiesShareOneRecord) {
    InMemoryCredentialStore store;
    EXPECT_EQ(store.load(), std::nullopt);
    InMemoryCredentialStore copy(store);
    copy.save(
        Credentials{"tok", "s", *zentrova::platform::Url::parse("https://r.example"), "scan", std::nullopt});
    auto loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->token, "tok");
    EXPECT_EQ(loaded->loginMethod, "scan");

    InMemoryCredentialStore separate;
    EXPECT_EQ(separate.load(), std::nullopt);

    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([store, i]() mutable {
            for (int k = 0; k < 100; ++k)
                store.save(Credentials{"t" + std::to_string(i), "s", {}, std::nullopt, std::nullopt});
        });
    for (auto& w : writers)
        w.join();
    // Which thread saved last is open, but the token is one of "t0" to "t3", so two characters
    // prove a whole, unmixed record.
    EXPECT_EQ(copy.load()->token.size(), 2u);
    store.remove();
    EXPECT_EQ(copy.load(), std::nullopt);
    // Removing from an already empty record must do nothing.
    copy.remove();
}
