// The first-run guide's steps and transitions, and its views of a permission snapshot.

#include "app/System/OnboardingFlow.hpp"

#include "app/System/PermissionModel.hpp"

#include <gtest/gtest.h>

namespace onboarding_flow_test {

using namespace zentrova::app;
using State = PermissionState;
using S = OnboardingStep;

namespace {

// Authorization requests start out supported, so a false in a result must come from the narrowing
// of the item and not from its input.
PermissionItem item(const char* id, State state, bool required = false,
                    std::vector<PermissionSubitem> subs = {}) {
    PermissionItem i;
    i.id = id;
    i.state = state;
    i.required = required;
    i.subitems = std::move(subs);
    i.supportsAuthorizationRequest = true;
    return i;
}

// The id fills the first two fields, as these tests compare ids only.
PermissionSubitem sub(const char* id, State state, bool requestable) {
    return {id, id, state, std::nullopt, requestable};
}

std::vector<std::string> ids(const std::vector<PermissionItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

} // namespace

// Each step must survive the way to its raw value and back, while 4 and -1 are refused. The
// display number of the last step is 4, so a display number must not be passed where a raw value
// is expected.
TEST(OnboardingFlowTest, StepsAndRawValues) {
    EXPECT_EQ(OnboardingSteps::all, (std::array<S, 4>{S::welcome, S::pairing, S::permissions, S::complete}));
    for (S step : OnboardingSteps::all)
        EXPECT_EQ(OnboardingSteps::fromRawValue(OnboardingSteps::rawValue(step)), step);
    EXPECT_EQ(OnboardingSteps::fromRawValue(4), std::nullopt);
    EXPECT_EQ(OnboardingSteps::fromRawValue(-1), std::nullopt);
    EXPECT_EQ(OnboardingSteps::displayNumber(S::complete), 4);
}

// Both moves return a new flow and stop at the ends: going back from the welcome stays there, and
// advancing from the last step stays but sets the completed flag. Going back keeps that flag, so a
// finished guide remains finished while its steps are looked at again.
TEST(OnboardingFlowTest, Transitions) {
    const struct {
        OnboardingFlow from, advanced, backed;
    } cases[] = {
        {{S::welcome, false}, {S::pairing, false}, {S::welcome, false}},
        {{S::pairing, false}, {S::permissions, false}, {S::welcome, false}},
        {{S::permissions, true}, {S::complete, true}, {S::pairing, true}},
        {{S::complete, false}, {S::complete, true}, {S::permissions, false}},
        {{S::complete, true}, {S::complete, true}, {S::permissions, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OnboardingFlow::advanced(c.from), c.advanced) << static_cast<int>(c.from.step);
        EXPECT_EQ(OnboardingFlow::backed(c.from), c.backed) << static_cast<int>(c.from.step);
    }
}

TEST(OnboardingFlowTest, OnboardingItemsNarrowAutomationToInstalledTargets) {
    // Items absent from a snapshot are not made up, nor are they reported as missing.
    EXPECT_TRUE(PermissionSnapshot{}.onboardingItems().empty());
    EXPECT_TRUE(PermissionSnapshot{}.missingOnboardingRequired().empty());

    const PermissionSnapshot withoutAccessibility{
        {item("loginItem", State::optional), item("extra", State::denied),
         item("notifications", State::granted), item("automation", State::denied),
         item("fullDiskAccess", State::denied)}};
    // The result follows the guide's own order and not the snapshot's. The unknown id "extra" is
    // dropped, and the absent accessibility item leaves no gap.
    EXPECT_EQ(ids(withoutAccessibility.onboardingItems()),
              (std::vector<std::string>{"fullDiskAccess", "automation", "notifications", "loginItem"}));

    const struct {
        const char* name;
        std::vector<PermissionSubitem> subs;
        std::vector<std::string> kept;
        State state;
        bool requestable;
    } cases[] = {
        {"all optional or not needed",
         {sub("a", State::optional, true), sub("b", State::notNeeded, true)},
         {},
         State::notNeeded,
         false},
        {"one denied, one not needed",
         {sub("a", State::denied, false), sub("b", State::notNeeded, true)},
         {"a"},
         State::denied,
         false},
        {"requestable kept target",
         {sub("a", State::unknown, true), sub("b", State::granted, false)},
         {"a", "b"},
         State::unknown,
         true},
        {"the item on this platform", {}, {}, State::notNeeded, false},
    };
    for (const auto& c : cases) {
        // The item goes in as granted and requestable, and both values are worked out again from
        // the targets that are kept. Optional and not-needed targets are dropped first: in the
        // second case b could be requested, but only the denied a remains, so the item is denied
        // and not requestable. With no target left it becomes not needed. The required flag passes
        // through unchanged.
        const PermissionSnapshot snapshot{{item("automation", State::granted, true, c.subs)}};
        const auto items = snapshot.onboardingItems();
        ASSERT_EQ(items.size(), 1u);
        std::vector<std::string> kept;
        for (const auto& s : items[0].subitems)
            kept.push_back(s.id);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(items[0].state, c.state) << c.name;
        EXPECT_EQ(items[0].supportsAuthorizationRequest, c.requestable) << c.name;
        EXPECT_TRUE(items[0].required) << c.name;
    }
}

// Being required and not granted makes an item missing. The denied accessibility item is not
// required and the notifications are granted, so neither is listed; unknown counts as missing just
// as denied does.
TEST(OnboardingFlowTest, MissingRequiredItems) {
    const PermissionSnapshot snapshot{
        {item("fullDiskAccess", State::unknown, true), item("automation", State::denied, true),
         item("accessibility", State::denied, false), item("notifications", State::granted, true),
         item("loginItem", State::optional)}};
    // Automation without targets is not needed, which still counts as missing for a required item.
    EXPECT_EQ(ids(snapshot.missingOnboardingRequired()),
              (std::vector<std::string>{"fullDiskAccess", "automation"}));
}

} // namespace onboarding_flow_test
