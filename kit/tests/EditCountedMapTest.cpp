// The map that counts its writing accesses: reads never move the revision, every way to write does.

#include "kit/Sync/EditCountedMap.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zentrova::kit {
namespace {

using Map = EditCountedMap<std::string, int>;

// Reads are tried on the non-const map too, since iterating or calling find there must not count
// as writing.
TEST(EditCountedMapTest, ReadsLeaveTheRevisionAndEveryWriteRaisesIt) {
    Map map;
    map["a"] = 1;
    map.insert_or_assign("b", 2);
    const auto start = map.revision();
    const Map& view = map;
    EXPECT_EQ(view.at("a"), 1);
    EXPECT_TRUE(map.contains("b"));
    EXPECT_NE(map.find("b"), map.end());
    EXPECT_EQ(map.size(), 2u);
    int sum = 0;
    for (const auto& [key, value] : map)
        sum += value;
    EXPECT_EQ(sum, 3);
    // Viewing the map as a plain const std::map must leave the revision alone as well.
    const std::map<std::string, int>& plain = map;
    EXPECT_EQ(plain.size(), 2u);
    EXPECT_EQ(map.revision(), start);

    // The order matters: the second write creates "c" and emplace adds "d", which the two erasures
    // then remove. Erasing a position needs "c" to exist.
    const struct {
        const char* name;
        std::function<void(Map&)> write;
    } writes[] = {
        {"subscript", [](Map& m) { m["a"] += 1; }},
        {"subscript of a new key", [](Map& m) { m[std::string("c")]; }},
        {"edit", [](Map& m) { m.edit("a") = 5; }},
        {"insert_or_assign", [](Map& m) { m.insert_or_assign("a", 6); }},
        {"emplace", [](Map& m) { m.emplace("d", 7); }},
        {"erase by key", [](Map& m) { m.erase("d"); }},
        {"erase by position", [](Map& m) { m.erase(m.find("c")); }},
        {"assignment",
         [](Map& m) {
             m = {{"a", 1}, {"b", 2}};
         }},
        {"copy assignment", [](Map& m) { m = Map(m); }},
        {"clear", [](Map& m) { m.clear(); }},
    };
    for (const auto& write : writes) {
        // Taken anew for each write, so every one must raise the revision by itself. Assigning a
        // copy must therefore also end above the count the map had before.
        const auto before = map.revision();
        write.write(map);
        EXPECT_GT(map.revision(), before) << write.name;
    }
    EXPECT_TRUE(map.empty());
}

} // namespace
} // namespace zentrova::kit
