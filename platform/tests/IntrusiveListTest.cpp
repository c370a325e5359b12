#include "platform/runtime/IntrusiveList.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zentrova::platform;

namespace {

struct Item {
    int number = 0;
    IntrusiveListLinks<Item> listed;
};
using Items = IntrusiveList<Item, &Item::listed>;

std::vector<int> drain(Items& list) {
    std::vector<int> numbers;
    while (auto item = list.popFront())
        numbers.push_back(item->number);
    return numbers;
}

} // namespace

// Removing the first, a middle and the last element keeps the others linked in order; an element
// that is not listed is left alone.
TEST(IntrusiveListTest, RemovingAnyElementKeepsTheRestInOrder) {
    for (int removed = 1; removed <= 3; ++removed) {
        Items list;
        std::vector<std::shared_ptr<Item>> items;
        for (int n = 1; n <= 3; ++n) {
            items.push_back(std::make_shared<Item>(Item{n, {}}));
            list.pushFront(items.back());
        }
        EXPECT_EQ(list.remove(*items[removed - 1]), items[removed - 1]) << removed;
        EXPECT_EQ(list.remove(*items[removed - 1]), nullptr) << removed;
        std::vector<int> expected;
        for (int n = 3; n >= 1; --n)
            if (n != removed)
                expected.push_back(n);
        EXPECT_EQ(drain(list), expected) << removed;
        EXPECT_TRUE(list.empty()) << removed;
    }
}

// The list keeps a listed element alive and lets it go when the element leaves, so it can be listed
// again.
TEST(IntrusiveListTest, HoldsAListedElementUntilItLeaves) {
    Items list;
    auto item = std::make_shared<Item>(Item{7, {}});
    std::weak_ptr<Item> watched = item;
    list.pushFront(item);
    item.reset();
    ASSERT_FALSE(watched.expired());
    auto back = list.popFront();
    EXPECT_EQ(back->number, 7);
    EXPECT_EQ(list.popFront(), nullptr);
    list.pushFront(back);
    EXPECT_EQ(list.remove(*back), back);
    back.reset();
    EXPECT_TRUE(watched.expired());
}

// Elements listed at either end come out in list order, and removing the last one (alone or among
// others) leaves the end where the next element listed last goes.
TEST(IntrusiveListTest, ListingAtBothEndsKeepsTheOrder) {
    Items list;
    std::vector<std::shared_ptr<Item>> items;
    for (int n = 1; n <= 5; ++n)
        items.push_back(std::make_shared<Item>(Item{n, {}}));
    list.pushBack(items[1]);
    list.pushFront(items[0]);
    list.pushBack(items[2]);
    EXPECT_EQ(list.remove(*items[2]), items[2]);
    list.pushBack(items[3]);
    EXPECT_EQ(drain(list), (std::vector<int>{1, 2, 4}));

    list.pushBack(items[4]);
    EXPECT_EQ(list.remove(*items[4]), items[4]);
    EXPECT_TRUE(list.empty());
    list.pushFront(items[0]);
    list.pushBack(items[1]);
    EXPECT_EQ(drain(list), (std::vector<int>{1, 2}));
}
