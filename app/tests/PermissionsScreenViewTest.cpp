// The permissions page and the file access card as trees: the checking card, the one-click card's
// two states, the cards with their buttons, targets and diagnosis rows, the header; the card's two
// looks per state (on this platform the confirmation line).

#include "app/UI/Health/PermissionsScreenView.hpp"

#include "HealthViewsTestSupport.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Health/FileAccessCardView.hpp"
#include "platform/ui/Views.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace permissions_screen_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::healthviews;
using CardState = PermissionState;

namespace {

std::string permissionID(const std::string& id, const char* suffix = "") {
    return std::string(PermissionsScreenView::cardPrefix) + id + suffix;
}

} // namespace

TEST(PermissionsScreenViewTest, EmptySnapshotShowsTheCheckingCardOnly) {
    HealthViewWorld w;
    w.setPermissions({});
    ui::ViewInspector ins{ui::Node(PermissionsScreenView{w.model(), {}, false})};
    EXPECT_TRUE(ins.find(PermissionsScreenView::checkingIdentifier).has_value());
    EXPECT_FALSE(ins.find(PermissionsScreenView::setupIdentifier).has_value());
    EXPECT_FALSE(ins.find(PermissionsScreenView::backIdentifier).has_value());
}

TEST(PermissionsScreenViewTest, LinuxSnapshotShowsEveryCardInGuideOrderWithoutButtonsWhenInForce) {
    HealthViewWorld w;
    w.setPermissions(linuxSnapshot());
    ui::ViewInspector ins{ui::Node(PermissionsScreenView{w.model(), {}, false})};
    // All in force, the one-click card still shows.
    EXPECT_TRUE(ins.find(PermissionsScreenView::authorizeAllIdentifier).has_value());
    std::vector<std::string> cards;
    for (const auto& id : ins.identifiers())
        if (id.starts_with(PermissionsScreenView::cardPrefix) && id.find('.', 20) == std::string::npos &&
            id != PermissionsScreenView::setupIdentifier &&
            id != PermissionsScreenView::authorizeAllIdentifier)
            cards.push_back(id.substr(std::string(PermissionsScreenView::cardPrefix).size()));
    // The automation card shows "不需要" (no installed target) and keeps its place.
    EXPECT_EQ(cards, (std::vector<std::string>{"fullDiskAccess", "automation", "accessibility",
                                               "notifications", "loginItem"}));
    for (const auto& id : cards)
        EXPECT_FALSE(ins.find(permissionID(id, ".authorize")).has_value()) << id;
    const auto texts = ins.get(permissionID("fullDiskAccess")).texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), AppResources::tr("不需要")), texts.end());
}

TEST(PermissionsScreenViewTest, PendingItemsGetGrantAndOnlyDiagnosedOnesRecheck) {
    struct Case {
        const char* id;
        CardState state;
        bool recheck;
    };
    const Case cases[] = {
        {"fullDiskAccess", CardState::denied, true},    {"accessibility", CardState::optional, true},
        {"automation", CardState::unknown, true},       {"notifications", CardState::unknown, false},
        {"loginItem", CardState::optional, false},      {"loginItem", CardState::granted, false},
        {"notifications", CardState::notNeeded, false},
    };
    for (const auto& c : cases) {
        HealthViewWorld w;
        PermissionSnapshot snapshot;
        std::vector<PermissionSubitem> targets;
        if (std::string(c.id) == "automation")
            targets = {healthTarget("terminal", c.state)};
        snapshot.items.push_back(healthItem(c.id, c.state, false, targets));
        w.setPermissions(snapshot);
        ui::ViewInspector ins{ui::Node(PermissionsScreenView{w.model(), {}, false})};
        EXPECT_EQ(ins.find(permissionID(c.id, ".authorize")).has_value(), !isInForce(c.state)) << c.id;
        EXPECT_EQ(ins.find(permissionID(c.id, ".recheck")).has_value(), c.recheck) << c.id;
    }
}

TEST(PermissionsScreenViewTest, GrantButtonsCallTheirItemsActionAndRecheckForces) {
    HealthViewWorld w;
    w.setPermissions(linuxSnapshot(CardState::optional, CardState::unknown));
    ui::ViewInspector ins{ui::Node(PermissionsScreenView{w.model(), {}, false})};
    const auto start = w.model()->permissionRefreshGeneration().peek();
    // The login item's grant writes the autostart entry and reads it back.
    w.onMain([&] { ins.get(permissionID("loginItem", ".authorize")).tap(); });
    EXPECT_TRUE(zentrova::testing::eventually(testsupport::ModelWorld::queue(), [&] {
        return w.model()->loginItem().peek() == LoginItemStatus::enabled();
    }));
    // Notifications need no consent: the grant only probes again.
    w.onMain([&] { ins.get(permissionID("notifications", ".authorize")).tap(); });
    EXPECT_TRUE(zentrova::testing::eventually(testsupport::ModelWorld::queue(), [&] {
        return w.model()->permissionRefreshGeneration().peek() > start;
    }));
}

TEST(PermissionsScreenViewTest, TargetsAndDiagnosesHaveTheirLooks) {
    HealthViewWorld w;
    PermissionSnapshot snapshot;
    snapshot.items.push_back(
        healthItem("automation", CardState::denied, true,
                   {healthTarget("terminal", CardState::granted), healthTarget("iterm", CardState::denied)},
                   PermissionDiagnosis::staleGrant));
    snapshot.items.push_back(
        healthItem("accessibility", CardState::optional, false, {}, PermissionDiagnosis::maybeRelaunch));
    w.setPermissions(snapshot);
    ui::ViewInspector ins{ui::Node(PermissionsScreenView{w.model(), {}, false})};
    auto card = ins.get(permissionID("automation"));
    std::vector<std::string> symbols;
    for (const auto& e : card.findAll(ui::NodeKind::symbol))
        symbols.push_back(e.node().contentAs<ui::SymbolContent>()->name);
    // The tile, the item's state, then each target: granted green, every other state dotted grey.
    EXPECT_EQ(symbols, (std::vector<std::string>{"terminal", "circle.dotted", "checkmark.circle.fill",
                                                 "circle.dotted", "arrow.clockwise", "lock.open"}));
    EXPECT_TRUE(ins.find(permissionID("automation", ".diagnosis")).has_value());
    EXPECT_FALSE(ins.find(permissionID("automation", ".relaunch")).has_value());
    EXPECT_TRUE(ins.find(permissionID("accessibility", ".relaunch")).has_value());
    w.onMain([&] { ins.get(permissionID("accessibility", ".relaunch")).tap(); });
    EXPECT_EQ(w.relaunches.size(), 1u);
}

TEST(PermissionsScreenViewTest, OneClickCardFollowsTheRunAndHeaderGoesBack) {
    HealthViewWorld w;
    w.setPermissions(linuxSnapshot(CardState::optional));
    int backs = 0;
    PermissionsScreenView view{w.model(), [&] { ++backs; }, true};
    {
        ui::ViewInspector ins{ui::Node(view)};
        EXPECT_EQ(textsOf(ins, PermissionsScreenView::authorizeAllIdentifier), AppResources::tr("一键授权"));
        EXPECT_FALSE(ins.get(PermissionsScreenView::authorizeAllIdentifier).isDisabled());
        ins.get(PermissionsScreenView::backIdentifier).tap();
        EXPECT_EQ(backs, 1);
        EXPECT_TRUE(ins.get(PermissionsScreenView::backIdentifier).node().modifiers().shortcut.has_value());
    }
    w.onMain([&] { ZentrovaModelTestPeer::isAuthorizingAllPermissions(*w.model()).set(true); });
    ui::ViewInspector ins{ui::Node(view)};
    auto button = ins.get(PermissionsScreenView::authorizeAllIdentifier);
    EXPECT_EQ(textsOf(ins, PermissionsScreenView::authorizeAllIdentifier), AppResources::tr("正在依次请求…"));
    EXPECT_TRUE(button.isDisabled());
    EXPECT_DOUBLE_EQ(button.effectiveOpacity(), 0.6);
    EXPECT_EQ(button.findAll(ui::NodeKind::progress).size(), 1u);
    // The cards' own buttons stay enabled meanwhile.
    EXPECT_FALSE(ins.get(permissionID("loginItem", ".authorize")).isDisabled());
}

TEST(PermissionsScreenViewTest, PollProbesOncePerTickNotAtEveryUpdate) {
    HealthViewWorld w;
    w.setPermissions(linuxSnapshot());
    PermissionsScreenView view{w.model(), {}, false};
    const auto at = [&view](std::chrono::milliseconds ms) {
        ui::Environment env;
        env.now = std::chrono::system_clock::time_point(ms);
        return std::make_unique<ui::ViewInspector>(ui::Node(view), env);
    };
    auto first = at(std::chrono::milliseconds(10'000));
    auto sameTick = at(std::chrono::milliseconds(11'500));
    auto nextTick = at(std::chrono::milliseconds(12'000));
    w.onMain([&] {
        EXPECT_EQ(sameTick->runChanges(*first), 0u);
        EXPECT_EQ(nextTick->runChanges(*sameTick), 1u);
    });
}

TEST(FileAccessCardViewTest, ShowsTheConfirmationLineExactlyWhenNothingIsMissing) {
    struct Case {
        const char* what;
        CardState fullDisk;
        CardState terminal;
        bool inject;
        bool confirmation;
        bool terminalButton;
    };
    const Case cases[] = {
        {"this platform", CardState::notNeeded, CardState::notNeeded, true, true, false},
        {"this platform, a terminal refused", CardState::notNeeded, CardState::denied, true, false, true},
        {"granted, typing off", CardState::granted, CardState::denied, false, true, false},
        {"granted, no terminal target", CardState::granted, CardState::optional, true, true, false},
        {"granted, terminal refused", CardState::granted, CardState::denied, true, false, true},
        {"terminal unknown counts as missing", CardState::granted, CardState::unknown, true, false, true},
        {"file access unknown", CardState::unknown, CardState::granted, true, false, false},
        {"file access optional", CardState::optional, CardState::optional, false, false, false},
    };
    for (const auto& c : cases) {
        FileAccessCardView card;
        card.fullDisk = c.fullDisk;
        card.terminalAutomation = c.terminal;
        card.injectEnabled = c.inject;
        ui::ViewInspector ins{ui::Node(card)};
        EXPECT_EQ(ins.find(FileAccessCardView::doneIdentifier).has_value(), c.confirmation) << c.what;
        EXPECT_EQ(ins.find(FileAccessCardView::automationIdentifier).has_value(), c.terminalButton) << c.what;
        EXPECT_EQ(ins.find(FileAccessCardView::authorizeIdentifier).has_value(), !isInForce(c.fullDisk))
            << c.what;
        // File access not needed here is not called granted.
        const auto texts = ins.root().texts();
        if (c.fullDisk == CardState::notNeeded) {
            EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [](const std::string& t) {
                return t.find(AppResources::tr("已授权")) != std::string::npos;
            })) << c.what;
        }
    }
}

TEST(FileAccessCardViewTest, FullCardCallsItsCallbacks) {
    int files = 0, terminal = 0, rechecks = 0, relaunches = 0;
    FileAccessCardView card;
    card.fullDisk = CardState::denied;
    card.terminalAutomation = CardState::denied;
    card.injectEnabled = true;
    card.onAuthorizeFiles = [&] { ++files; };
    card.onAuthorizeAutomation = [&] { ++terminal; };
    card.onRecheck = [&] { ++rechecks; };
    card.onRelaunch = [&] { ++relaunches; };
    {
        ui::ViewInspector ins{ui::Node(card)};
        EXPECT_FALSE(ins.find(FileAccessCardView::diagnosisIdentifier).has_value());
        EXPECT_FALSE(ins.find(FileAccessCardView::relaunchIdentifier).has_value());
        ins.get(FileAccessCardView::recheckIdentifier).tap();
    }
    card.fullDiskMessage = "已开启但还没生效，请重新打开 Zentrova";
    card.offersRelaunch = true;
    ui::ViewInspector ins{ui::Node(card)};
    EXPECT_EQ(textsOf(ins, FileAccessCardView::diagnosisIdentifier), *card.fullDiskMessage);
    ins.get(FileAccessCardView::authorizeIdentifier).tap();
    ins.get(FileAccessCardView::automationIdentifier).tap();
    ins.get(FileAccessCardView::relaunchIdentifier).tap();
    EXPECT_EQ((std::vector<int>{files, terminal, rechecks, relaunches}), (std::vector<int>{1, 1, 1, 1}));
    // Typing off hides the terminal section even when refused.
    card.injectEnabled = false;
    ui::ViewInspector off{ui::Node(card)};
    EXPECT_FALSE(off.find(FileAccessCardView::automationIdentifier).has_value());
}

} // namespace permissions_screen_test
