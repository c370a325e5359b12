// The devices page as a tree over a devices model whose state the test sets: the spinner only for an
// empty list while loading, the rows with icons, labels, dimming and disabled buttons while a sign-out
// runs, the error line under the rows, and the question before a sign-out (cancel, dismiss, confirm
// the row that was pending) against a scripted account service.

#include "app/UI/Login/DevicesPage.hpp"

#include "app/Localization/AppResources.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/AccountDevice.hpp"
#include "kit/Auth/AccountProfile.hpp"
#include "kit/Auth/DeviceDescriptor.hpp"
#include "kit/Auth/LoginResult.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using zentrova::ui::ViewInspector;

namespace devices_page_test {

using DeviceRow = DevicesModel::DeviceRow;

// Records the id and finishes without waiting, so draining the main queue once is enough to
// complete a confirmed sign-out.
class RevokeRecorder final : public zentrova::testing::UnscriptedAccountAPI {
public:
    std::vector<std::string> revoked;
    platform::Async<void> revokeDevice(std::string, std::string id) override {
        revoked.push_back(id);
        co_return;
    }
};

// Holds what has to outlive a single page: the model and the pending row. A tap on one page writes
// pending, and the next page built from this world shows the question for it.
struct DevicesPageWorld {
    std::shared_ptr<RevokeRecorder> api = std::make_shared<RevokeRecorder>();
    std::shared_ptr<DevicesModel> model =
        std::make_shared<DevicesModel>(api, [] { return std::optional<std::string>("tok"); });
    ui::State<std::optional<DeviceRow>> pending;

    // Builds a new tree from the present state at each call, so a test asks for another page after
    // a change instead of looking at the old one.
    ui::Node page(bool dark = false) {
        return ui::Node(
            DevicesPage{model, MenuBarPalette{dark}, pending, platform::MainQueue::shared().executor()});
    }
};

// The detail is finished text here; the page shows it as given and works out no dates. An empty
// detail, as in neverSeen, means there is none.
const DeviceRow phone{"p1", "My Phone", "phone", "今天 09:05", false};
const DeviceRow thisComputer{"m1", "Desk", "mac_app", "此设备", true};
const DeviceRow neverSeen{"c1", "build box", std::nullopt, "", false};

TEST(DevicesPageTest, SpinnerOnlyForAnEmptyListWhileLoading) {
    DevicesPageWorld w;
    // Set directly, with no load behind it, so the page is tested on the state alone.
    w.model->isLoading.set(true);
    {
        ViewInspector page(w.page());
        EXPECT_TRUE(page.find(DevicesPage::loadingIdentifier));
        EXPECT_TRUE(page.root().findAll(ui::NodeKind::button).empty());
    }
    w.model->isLoading.set(false);
    {
        ViewInspector page(w.page());
        EXPECT_FALSE(page.find(DevicesPage::loadingIdentifier)) << "an empty card after the load";
        EXPECT_TRUE(page.root().findAll(ui::NodeKind::button).empty());
    }
    w.model->rows.set({phone});
    w.model->isLoading.set(true);
    ViewInspector page(w.page());
    EXPECT_FALSE(page.find(DevicesPage::loadingIdentifier)) << "a reload keeps the rows, no spinner";
    EXPECT_TRUE(page.find(std::string(DevicesPage::rowIdentifierPrefix) + "p1"));
}

TEST(DevicesPageTest, RowsShowIconNameDetailAndTheirLabels) {
    DevicesPageWorld w;
    // Covers the fallback icon twice: a missing kind (c1) and an unknown one, "watch" (x), both
    // give "display".
    w.model->rows.set({thisComputer, phone, neverSeen, DeviceRow{"x", "Other", "watch", "3 天前", false}});
    w.model->errorText.set(AppResources::tr("网络不可用，请联网后重试"));
    // Runs both palettes because the name's colour depends on the choice; icons, labels and the
    // error line must come out the same.
    for (const bool dark : {false, true}) {
        ViewInspector page(w.page(dark));
        const std::pair<const char*, const char*> symbols[] = {
            {"m1", "desktopcomputer"}, {"p1", "iphone"}, {"c1", "display"}, {"x", "display"}};
        for (const auto& [id, symbol] : symbols) {
            const auto row = page.get(std::string(DevicesPage::rowIdentifierPrefix) + id);
            const auto icons = row.findAll(ui::NodeKind::symbol);
            ASSERT_EQ(icons.size(), 1u) << id;
            EXPECT_EQ(icons[0].node().contentAs<ui::SymbolContent>()->name, symbol) << id;
            // Accessibility passes over the row's children, so the row's own label has to carry
            // both name and detail, as checked below.
            EXPECT_EQ(row.node().modifiers().accessibility.children, ui::AccessibilityChildren::ignore);
        }
        EXPECT_EQ(page.get("zentrova.menubar.devices-row-p1").label(),
                  AppResources::tr("%@，%@", {"My Phone", AppResources::tr("今天 09:05")}));
        EXPECT_EQ(page.get("zentrova.menubar.devices-row-c1").label(), "build box")
            << "no detail: the name alone";
        // The name is the first text in the row, so front() picks it and not the detail.
        const auto name = page.get("zentrova.menubar.devices-row-p1").findAll(ui::NodeKind::text).front();
        EXPECT_EQ(name.environment().foreground,
                  dark ? ui::Color::rgb(0.95, 0.95, 0.97) : ui::Color::rgb(0.11, 0.11, 0.12));
        // The error stays under the rows.
        const auto error = page.get(DevicesPage::errorIdentifier);
        EXPECT_EQ(error.texts(), std::vector<std::string>{AppResources::tr("网络不可用，请联网后重试")});
        EXPECT_TRUE(page.find("zentrova.menubar.devices-row-m1"));
    }
}

TEST(DevicesPageTest, ASignOutInProgressDimsItsRowAndDisablesEveryButton) {
    DevicesPageWorld w;
    w.model->rows.set({thisComputer, phone});
    // Marks the phone's sign-out as running without sending one, which holds the state still for
    // the checks.
    w.model->revokingID.set("p1");
    ViewInspector page(w.page());
    EXPECT_DOUBLE_EQ(page.get("zentrova.menubar.devices-row-p1").effectiveOpacity(),
                     DevicesPage::revokingOpacity);
    EXPECT_DOUBLE_EQ(page.get("zentrova.menubar.devices-row-m1").effectiveOpacity(), 1);
    EXPECT_TRUE(page.get("zentrova.menubar.devices-revoke-p1").isDisabled());
    // The button of the other row is disabled as well, although that row is not dimmed, because
    // one sign-out runs at a time.
    EXPECT_TRUE(page.get("zentrova.menubar.devices-revoke-m1").isDisabled());
    // tap() reports false on a disabled button, so the press is refused and not just drawn as
    // disabled.
    EXPECT_FALSE(page.get("zentrova.menubar.devices-revoke-m1").tap());
}

TEST(DevicesPageTest, TheQuestionSignsOutOnlyTheRowThatWasPending) {
    DevicesPageWorld w;
    w.model->rows.set({thisComputer, phone});
    // Pressing only asks the question. The check for no alert beforehand also proves that the
    // previous answer cleared pending; a leftover row would fail the next press here.
    auto press = [&](const char* id) {
        ViewInspector page(w.page());
        EXPECT_TRUE(page.presentedAlerts().empty());
        EXPECT_TRUE(page.get(std::string(DevicesPage::revokeIdentifierPrefix) + id).tap());
    };

    // Cancel, and a dismissal without a choice: nothing is signed out.
    press("p1");
    {
        ViewInspector page(w.page());
        ASSERT_EQ(page.presentedAlerts().size(), 1u);
        EXPECT_EQ(page.presentedAlerts()[0].title, AppResources::tr("退出“%@”？", {"My Phone"}))
            << "the question names the device";
        EXPECT_EQ(page.presentedAlerts()[0].message, AppResources::tr("它将需要重新登录。"));
        page.tapAlertButton(AppResources::tr("取消"));
    }
    EXPECT_FALSE(w.pending.get());
    press("p1");
    {
        ViewInspector page(w.page());
        // Called directly to act out an alert that closes with no button chosen.
        page.presentedAlerts()[0].onDismiss();
    }
    EXPECT_FALSE(w.pending.get());
    // Drained before looking, since a sign-out queued by mistake would otherwise not have run yet
    // and the empty list would prove nothing.
    platform::MainQueue::shared().drain();
    EXPECT_TRUE(w.api->revoked.empty());

    // Confirming signs out the row that was pending, even after the list changed under the alert.
    press("p1");
    // The phone moves from index 1 to index 0 while its question is open. A confirmation that went
    // by position would now sign out this computer instead of p1.
    w.model->rows.set({phone, thisComputer});
    {
        ViewInspector page(w.page());
        // The confirming text is looked up in the account table, unlike the cancel text, so the
        // button is found only through trIn.
        page.tapAlertButton(AppResources::trIn(AppResources::accountTable, "退出"));
    }
    // Checked before the queue is drained: answering clears the question at once, without waiting
    // for the service.
    EXPECT_FALSE(w.pending.get());
    platform::MainQueue::shared().drain();
    EXPECT_EQ(w.api->revoked, std::vector<std::string>{"p1"});
    EXPECT_EQ(w.model->rows.peek(), std::vector<DeviceRow>{thisComputer}) << "another's row leaves the list";
}

// Takes the same path as the scripted tests, with the real account client talking to a local
// relay, so the rows and the sign-outs come from the service's own replies.
TEST(DevicesPageRelayIntegrationTest, SigningOutThroughThePageAtTheAccountService) {
    zentrova::testing::LocalRelay relay;
    auto& queue = platform::MainQueue::shared();
    const auto server = *platform::Url::parse(relay.baseURL());
    auto api = std::make_shared<kit::AccountClient>(server, kit::PeltoAPI::defaultSession(),
                                                    kit::PeltoDiagnostics::shared());
    // Creates the account at the relay first, because both logins below need it to exist.
    const auto made =
        relay.request("POST", "/__account/accounts",
                      platform::Json{{"email", "dana@example.com"},
                                     {"password", "a long enough password"},
                                     {"secret", kit::Base64Coding::encode(platform::Bytes(32, 0x11))}}
                          .dump());
    ASSERT_EQ(made.status, 200) << made.body;
    // Each call signs in as a separate device with its own token. runToCompletion returns after
    // the login has finished, so result is filled by the time it is returned.
    auto signIn = [&](std::string id, kit::DeviceDescriptor::Kind kind, std::string name) {
        kit::LoginResult result;
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            result = co_await api->login("dana@example.com", "a long enough password",
                                         kit::DeviceDescriptor(id, kind, name, "1.0"));
        });
        return result;
    };
    const auto phoneLogin =
        signIn("0190a1b2-0000-7000-8000-0000000000c1", kit::DeviceDescriptor::Kind::phone, "Phone");
    const auto computer =
        signIn("0190a1b2-0000-7000-8000-0000000000d2", kit::DeviceDescriptor::Kind::macApp, "Desk");
    // The model holds the computer's token, which makes the computer the current device and the
    // phone the other one.
    auto model =
        std::make_shared<DevicesModel>(api, [token = computer.token] { return std::optional(token); });
    int revocations = 0;
    model->setOnRevoked([&] { ++revocations; });
    model->capabilityOn.set(true);
    platform::runToCompletion(queue, [&]() -> platform::Async<void> { co_await model->load(); });
    ASSERT_EQ(model->rows.peek().size(), 2u) << model->errorText.peek().value_or("");

    ui::State<std::optional<DeviceRow>> pending;
    // Needs two pages: the tap on the first stores the pending row, and the alert appears in the
    // one built afterwards.
    auto answer = [&](const std::string& id) {
        {
            ViewInspector page(
                ui::Node(DevicesPage{model, {}, pending, platform::MainQueue::shared().executor()}));
            EXPECT_TRUE(page.get(std::string(DevicesPage::revokeIdentifierPrefix) + id).tap());
        }
        ViewInspector page(
            ui::Node(DevicesPage{model, {}, pending, platform::MainQueue::shared().executor()}));
        page.tapAlertButton(AppResources::trIn(AppResources::accountTable, "退出"));
        // The reply comes over a connection, so one drain may be too early. This waits up to 20
        // seconds for revokingID to clear, then drains what is left before the rows are checked.
        EXPECT_TRUE(queue.runUntil([&] { return !model->revokingID.peek(); }, std::chrono::seconds(20)));
        queue.drain();
    };
    // Another device's row leaves the list without a reload; this computer's own row stays and
    // signs this computer out.
    answer(phoneLogin.deviceId);
    // One row is left and the revocation count is still zero: signing out another device must not
    // sign out this one.
    EXPECT_EQ(model->rows.peek().size(), 1u) << model->errorText.peek().value_or("");
    EXPECT_EQ(revocations, 0);
    // The computer goes last because its sign-out ends the session whose token the model uses.
    answer(computer.deviceId);
    EXPECT_EQ(revocations, 1);
    ASSERT_EQ(model->rows.peek().size(), 1u);
    EXPECT_TRUE(model->rows.peek()[0].current);
    EXPECT_FALSE(model->errorText.peek()) << "a revoked device shows no error line";
}

} // namespace devices_page_test
