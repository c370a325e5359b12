/*
 * Checks the key-value stores: values written by one SystemDefaultsStore must come back with the
 * same kinds from another opened on the same folder and name. A damaged file must not block the
 * store, and the typed reads convert between kinds or fall back to a default.
 */
#include "platform/DefaultsStore.hpp"

#include "platform/Files.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;
using zentrova::testing::TempDir;

TEST(DefaultsStoreTest, SystemStoreKeepsValueKindsAcrossReload) {
    TempDir dir;
    DefaultsValue::Dictionary dict{{"n", DefaultsValue(std::int64_t{2})}, {"d", DefaultsValue(2.0)}};
    {
        // The scope destroys this store before the next one opens, so the values read below come
        // from the file.
        SystemDefaultsStore store(dir.path(), "dev.zentrova.mac");
        store.set("flag", true);
        store.set("count", std::int64_t{42});
        // A whole number stored as a double must not return as the integer 1, although both could
        // be written alike in JSON.
        store.set("ratio", 1.0);
        store.set("name", "智能体");
        // The byte 255 never occurs in valid UTF-8, so the data cannot be stored as plain text.
        store.set("blob", DefaultsValue::Data{0, 1, 255});
        store.set("list", DefaultsValue::Array{DefaultsValue("a"), DefaultsValue(std::int64_t{1})});
        store.set("dict", dict);
    }
    SystemDefaultsStore store(dir.path(), "dev.zentrova.mac");
    EXPECT_EQ(store.value("flag"), DefaultsValue(true));
    EXPECT_EQ(store.value("count"), DefaultsValue(std::int64_t{42}));
    EXPECT_EQ(store.value("ratio"), DefaultsValue(1.0));
    EXPECT_NE(store.value("ratio"), DefaultsValue(std::int64_t{1}));
    EXPECT_EQ(store.value("name"), DefaultsValue("智能体"));
    EXPECT_EQ(store.value("blob"), DefaultsValue(DefaultsValue::Data{0, 1, 255}));
    EXPECT_EQ(store.value("dict"), DefaultsValue(dict));
    EXPECT_EQ(store.keys().size(), 7u);
    store.remove("flag");
    // A new store opened while the old one still exists shows that the removal has already reached
    // the file.
    EXPECT_FALSE(SystemDefaultsStore(dir.path(), "dev.zentrova.mac").hasValue("flag"));
}

TEST(DefaultsStoreTest, UnreadableFileIsMovedAsideAndStoreStartsEmpty) {
    TempDir dir;
    // The store named "d" reads d.json in its folder.
    dir.write("d.json", "{not json");
    SystemDefaultsStore store(dir.path(), "d");
    EXPECT_TRUE(store.keys().empty());
    int asides = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        asides += e.path().filename().string().find(".unreadable-") != std::string::npos;
    EXPECT_EQ(asides, 1);
    store.set("k", "v");
    // With the damaged file out of the way, new values are saved and reloaded normally.
    EXPECT_EQ(SystemDefaultsStore(dir.path(), "d").stringValue("k"), "v");
}

TEST(DefaultsStoreTest, ConvenienceReadsFollowThePlatform) {
    InMemoryDefaultsStore store;
    store.set("yes", "YES");
    store.set("one", std::int64_t{1});
    store.set("s", "12");
    EXPECT_TRUE(store.boolValue("yes"));
    EXPECT_TRUE(store.boolValue("one"));
    EXPECT_FALSE(store.boolValue("missing"));
    EXPECT_EQ(store.integerValue("s"), 12);
    // A missing number reads as 0, so it looks like a stored 0; a missing string is told apart as
    // nullopt.
    EXPECT_EQ(store.integerValue("missing"), 0);
    EXPECT_EQ(store.stringValue("missing"), std::nullopt);
}
