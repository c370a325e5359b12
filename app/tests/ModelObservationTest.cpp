/*
 * Exercises change notification in two parts: Published values report each write to the
 * ObservationRegistrar they were built with, and the registrar tells plain observers or one-shot
 * tracking scopes. A write that leaves an equal value is silent, except for callbacks. Which
 * values a scope depends on is found by running its first function and noting the reads.
 */
#include "app/Observation/ModelObservation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace zentrova::app {
namespace {

TEST(ModelObservationTest, AWriteNotifiesOnlyWhenTheValueChanges) {
    ObservationRegistrar registrar;
    Published<std::optional<std::string>> error(registrar);
    Published<std::set<std::string>> opened(registrar);
    Published<std::function<void()>> callback(registrar);
    int changes = 0;
    registrar.observe([&] { ++changes; });

    EXPECT_FALSE(error.set(std::nullopt));
    EXPECT_TRUE(error.set(std::string())); // none to the empty text is a change
    EXPECT_FALSE(error.set(std::string()));
    EXPECT_TRUE(error.set("failed"));
    EXPECT_TRUE(opened.update([](auto& ids) { ids.insert("fullDiskAccess"); }));
    EXPECT_FALSE(opened.update([](auto& ids) { ids.insert("fullDiskAccess"); }));
    // Callbacks are not compared: assigning one always notifies.
    EXPECT_TRUE(callback.set({}));
    EXPECT_TRUE(callback.set({}));
    // Two changes of error, one of opened and two of callback make 5; the three writes that
    // returned false added nothing.
    EXPECT_EQ(changes, 5);
}

TEST(ModelObservationTest, ATrackingScopeFiresOnceForWhatItRead) {
    ObservationRegistrar registrar;
    Published<int> read(registrar, 1);
    Published<int> unread(registrar, 1);
    int fired = 0;
    registrar.track(
        [&] {
            (void)read.get();
            (void)unread.peek();
        },
        [&] { ++fired; });

    unread.set(2);
    EXPECT_EQ(fired, 0);
    read.set(1);
    EXPECT_EQ(fired, 0);
    // The first real change uses the scope up, so the write of 3 finds nothing left to fire.
    read.set(2);
    read.set(3);
    EXPECT_EQ(fired, 1);

    int nestedOuter = 0, nestedInner = 0;
    registrar.track(
        [&] {
            // A read in the inner scope counts for the outer one too, so the write of 4 fires both
            // and the write of 5 finds the outer scope already spent.
            registrar.track([&] { (void)unread.get(); }, [&] { ++nestedInner; });
            (void)read.get();
        },
        [&] { ++nestedOuter; });
    unread.set(4); // both scopes read it
    read.set(5);
    EXPECT_EQ(nestedInner, 1);
    EXPECT_EQ(nestedOuter, 1);
}

} // namespace
} // namespace zentrova::app
