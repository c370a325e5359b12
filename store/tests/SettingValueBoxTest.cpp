/*
 * Checks the boxes that hold a setting's current value for the UI. A write goes through a box into
 * the store, and the store's notifications travel over the queue to the other boxes of that key,
 * so the tests wait for them with eventually. Setting a box's value directly, as its binding does,
 * changes only what is shown. The last tests cover a missing store and the end of the subscription
 * when a box is released.
 */
#include "store/Settings/SettingValueBox.hpp"

#include "store/Settings/SettingKeys.hpp"
#include "store/Settings/SettingValueProperty.hpp"
#include "store/tests/SettingsTestSupport.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using namespace zentrova;
using zentrova::testing::eventually;
namespace Keys = SettingKeys;
namespace support = zentrova::store::testing;

namespace {

class SettingValueBoxTest : public ::testing::Test, protected support::StoreFixture {
protected:
    // Built by the fixture base, which is constructed before this member and so is ready to use
    // here.
    std::shared_ptr<SettingsStore> store = make(db::SettingSurface::phone, SliceMode::on);
};

} // namespace

TEST_F(SettingValueBoxTest, WritesReachEveryBoxOfTheKey) {
    const auto& key = Keys::Phone::cacheDetailTtlDays();
    auto first = SettingValueBox<std::int64_t>::make(key, store, queue);
    auto second = SettingValueBox<std::int64_t>::make(key, store, queue);
    auto otherKey = SettingValueBox<std::int64_t>::make(Keys::Phone::cacheDetailMaxMb(), store, queue);
    int redraws = 0;
    second->setOnChange([&] { ++redraws; });
    EXPECT_EQ(first->value(), 30);
    first->write(12);
    // The writing box shows the new value at once; the second one follows only when the queue has
    // run.
    EXPECT_EQ(first->value(), 12);
    EXPECT_TRUE(eventually(queue, [&] { return second->value() == 12; }));
    // One write gives the other box exactly one redraw.
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(store->value(key), 12);
    EXPECT_EQ(otherKey->value(), 500);
    // A change made elsewhere reaches the boxes too.
    store->set(key, 13);
    EXPECT_TRUE(eventually(queue, [&] { return first->value() == 13 && second->value() == 13; }));
}

TEST_F(SettingValueBoxTest, ARefusedWriteShowsButIsNotStored) {
    const auto& key = Keys::Phone::sessionsAgentDefault();
    store->set(key, std::optional<std::string>("codex"));
    auto box = SettingValueBox<std::optional<std::string>>::make(key, store, queue);
    EXPECT_EQ(box->value(), "codex");
    box->write(std::nullopt);
    // The box shows what was asked for while the store keeps codex; the two differ until the next
    // change in the store.
    EXPECT_FALSE(box->value().has_value());
    EXPECT_EQ(store->value(key), "codex");
    store->set(key, std::optional<std::string>("claude"));
    EXPECT_TRUE(eventually(queue, [&] { return box->value() == "claude"; }));
}

TEST_F(SettingValueBoxTest, ThePropertyBindsOneBoxAndItsBindingWritesNothing) {
    const auto& key = Keys::Phone::sessionsCompact();
    auto box = SettingValueBox<bool>::make(key, store, queue);
    // The setter calls setValue and not write, which is why the store and the setting table stay
    // untouched below.
    auto binding = ui::Binding<bool>([box] { return box->value(); }, [box](bool v) { box->setValue(v); });
    binding.set(true);
    EXPECT_TRUE(box->value());
    EXPECT_FALSE(store->value(key));
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM setting"), 0);
    // The store already reads false, yet this set is still announced and puts the box back from
    // true.
    store->set(key, false);
    EXPECT_TRUE(eventually(queue, [&] { return !box->value(); }));

    // The property over the store: copies share one box, built once.
    SettingValueProperty<bool> property(key, store, queue);
    SettingValueProperty<bool> rebuilt = property;
    EXPECT_FALSE(property.wrappedValue());
    EXPECT_EQ(property.box(), rebuilt.box());
    property.projectedValue().set(true);
    EXPECT_TRUE(rebuilt.wrappedValue());
    EXPECT_FALSE(store->value(key));
    // Assigning through the property does reach the store, unlike the projected binding above.
    rebuilt.setWrappedValue(true);
    EXPECT_TRUE(store->value(key));
}

TEST_F(SettingValueBoxTest, ABoxWithoutAStoreIsNotMade) {
    EXPECT_THROW(SettingValueBox<bool>::make(Keys::Phone::sessionsCompact(), nullptr, queue),
                 std::invalid_argument);
}

TEST_F(SettingValueBoxTest, AReleasedBoxStopsListening) {
    const auto& key = Keys::Phone::cacheDetailTtlDays();
    auto box = SettingValueBox<std::int64_t>::make(key, store, queue);
    // Taken before the reset, since the box can no longer be asked for it afterwards.
    auto task = box->observation();
    EXPECT_EQ(store->observerCount(key), 1u);
    box.reset();
    EXPECT_TRUE(task.isCancelled());
    // Cancelling is immediate, but the observer leaves the store only once the task has finished
    // on the queue.
    EXPECT_TRUE(eventually(queue, [&] { return task.isFinished(); }));
    EXPECT_EQ(store->observerCount(key), 0u);
    store->set(key, 3);
    // Runs whatever the last set queued, so a callback into the released box would show up here.
    queue.drain();
}
