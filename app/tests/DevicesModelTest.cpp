// The paired-devices model over a scripted account service: order and detail texts, loads and
// sign-outs with their guards, and the sign-out of this computer when the service refuses it.

#include "app/Account/DevicesModel.hpp"

#include "app/Localization/AppResources.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

namespace devices_model_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;
using Code = kit::AccountError::Code;
using Row = DevicesModel::DeviceRow;

// An empty name becomes nullopt rather than an empty string, and the kind is "phone" for whatever
// id is given, "dev-mac" included.
kit::AccountDevice device(std::string id, std::optional<double> lastSeen, std::string name = "") {
    kit::AccountDevice d;
    d.id = std::move(id);
    d.lastSeenAt = lastSeen;
    d.name = name.empty() ? std::nullopt : std::optional(name);
    d.kind = "phone";
    return d;
}

std::vector<std::string> ids(const std::vector<kit::AccountDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices)
        out.push_back(d.id);
    return out;
}

// Answers from fields the test sets. A failure pointer left null means success; once set it is
// thrown again at each call until the test clears it, so a test that goes on afterwards has to put
// it back to nullptr.
struct ScriptedAccount final : zentrova::testing::UnscriptedAccountAPI {
    // Has to be set before devices() or a delayed revokeDevice() runs, since both dereference it
    // unchecked.
    platform::ManualSleeper* sleeper = nullptr;
    std::optional<std::string> currentID = "dev-mac";
    std::vector<kit::AccountDevice> listed;
    std::exception_ptr profileFailure;
    std::exception_ptr listFailure;
    std::exception_ptr revokeFailure;
    // Zero answers at once; a positive delay keeps the sign-out pending on the manual sleeper
    // until the test advances it.
    std::chrono::nanoseconds revokeDelay{0};
    std::vector<std::string> revoked;
    int loads = 0;

    platform::Async<kit::AccountProfile> me(std::string token) override {
        EXPECT_EQ(token, "tok");
        // Counted before the failure is thrown, so a profile request that fails adds to loads as
        // well.
        ++loads;
        if (profileFailure)
            std::rethrow_exception(profileFailure);
        kit::AccountProfile profile;
        profile.deviceId = currentID;
        co_return profile;
    }
    platform::Async<std::vector<kit::AccountDevice>> devices(std::string) override {
        // Keeps a load unfinished for one simulated second, which gives a second load the chance
        // to meet it still running.
        co_await sleeper->sleep(1s);
        if (listFailure)
            std::rethrow_exception(listFailure);
        co_return listed;
    }
    Async0 revokeDevice(std::string, std::string id) override {
        if (revokeDelay.count() > 0)
            co_await sleeper->sleep(revokeDelay);
        // Recorded ahead of the failure, so a refused sign-out appears in the list too.
        revoked.push_back(id);
        if (revokeFailure)
            std::rethrow_exception(revokeFailure);
    }
    std::exception_ptr capabilityFailure;
    platform::Async<kit::AccountCapabilities> capabilities() override {
        if (capabilityFailure)
            std::rethrow_exception(capabilityFailure);
        co_return kit::AccountCapabilities{true};
    }
};

// Member order matters: the sleeper is built on the clock and so comes after it. The model's
// closures capture this, so a world has to stay where it was constructed for as long as its model
// is used.
struct World {
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<ScriptedAccount> api = std::make_shared<ScriptedAccount>();
    std::optional<std::string> token = "tok";
    int revocations = 0;
    std::shared_ptr<DevicesModel> model;

    World() {
        api->sleeper = &sleeper;
        // The closure reads the token field at the time of the call, which lets a test take the
        // token away or give it back after the model exists.
        model = DevicesModel::make(api, [this] { return token; });
        model->setOnRevoked([this] { ++revocations; });
        model->calendar = domain::AppCalendar{"gregorian", "UTC"};
        model->now.set([this] { return clock.now(); });
        model->capabilityOn.set(true);
        // The phone is listed first and was seen later (100 against 50), so the Mac can reach the
        // top row only by being this computer.
        api->listed = {device("dev-phone", 100, "Phone"), device("dev-mac", 50, "Mac")};
    }
    // Spawns the body instead of awaiting it: the body may wait on the manual sleeper, which moves
    // only in the loop below, so awaiting it here would never finish.
    void run(std::function<platform::Async<void>()> body) {
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            platform::Runtime::spawn(queue.executor(), body);
            co_return;
        });
        // Five steps of one second, each drained so that resumed work can start its next wait.
        // That covers a load (1s) and a delayed sign-out (2s); a body needing more than five
        // simulated seconds would still be pending on return.
        for (int i = 0; i < 5; ++i) {
            sleeper.advance(1s);
            queue.drain();
        }
    }
};

// "me" leads although its time, 1, is the oldest; c (30) follows, b and d tie at 10 and stay in
// the given order, and a and e have no time and go last. Without a current id, "me" falls back to
// its place by time, after d and before a.
TEST(DevicesModelTest, ThisComputerComesFirstThenTheLatestSeenAndTiesKeepTheServiceOrder) {
    const std::vector<kit::AccountDevice> devices = {device("a", std::nullopt), device("b", 10),
                                                     device("c", 30),           device("d", 10),
                                                     device("e", std::nullopt), device("me", 1)};
    EXPECT_EQ(ids(DevicesModel::sorted(devices, "me")),
              (std::vector<std::string>{"me", "c", "b", "d", "a", "e"}));
    EXPECT_EQ(ids(DevicesModel::sorted(devices, std::nullopt)),
              (std::vector<std::string>{"c", "b", "d", "me", "a", "e"}));
}

TEST(DevicesModelTest, DetailTextsCountCalendarDays) {
    const domain::AppCalendar utc{"gregorian", "UTC"};
    // 2026-12-28 12:00 UTC.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'798'459'200));
    // Midnight of that day: noon less 43,200 seconds, 1,798,416,000.
    const double today = 1'798'459'200 - 12 * 3600;
    struct Case {
        std::optional<double> seen;
        std::string expected;
    };
    // Days are counted by date, not by spans of 24 hours: today - 60 is 23:59 yesterday, about
    // twelve hours before now, and already reads as one day. 01:00 three dates back reads as
    // three. A time at 00:01 tomorrow is expected to read as one day, not as a clock time.
    const Case cases[] = {
        {today + 9 * 3600 + 5 * 60, AppResources::tr("今天 %02d:%02d", {9, 5})},
        {today - 60, AppResources::tr("%lld 天前", {1})},
        {today - 3 * 86400 + 3600, AppResources::tr("%lld 天前", {3})},
        {today + 86400 + 60, AppResources::tr("%lld 天前", {1})},
        {std::nullopt, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevicesModel::detail(device("x", c.seen), "me", now, utc), c.expected)
            << c.seen.value_or(-1);
    // Being this computer outranks the time: the same device seen at midnight shows the fixed text
    // when its id is current, and 00:00 when no id is.
    EXPECT_EQ(DevicesModel::detail(device("me", today), "me", now, utc), AppResources::tr("此设备"));
    EXPECT_EQ(DevicesModel::detail(device("me", today), std::nullopt, now, utc),
              AppResources::tr("今天 %02d:%02d", {0, 0}));
}

TEST(DevicesModelTest, ALoadBuildsTheRowsAndAFailureKeepsThem) {
    World w;
    w.run([&] { return w.model->load(); });
    ASSERT_EQ(w.model->rows.peek().size(), 2u);
    EXPECT_EQ(w.model->rows.peek()[0],
              (Row{"dev-mac", "Mac", std::optional<std::string>("phone"), AppResources::tr("此设备"), true}));
    EXPECT_EQ(w.model->rows.peek()[1].id, "dev-phone");
    EXPECT_FALSE(w.model->rows.peek()[1].current);
    EXPECT_TRUE(w.model->hasLoaded.peek());
    EXPECT_FALSE(w.model->isLoading.peek());

    // Points at the script's own fields so that each failure can be set and cleared in turn: the
    // first stops the load at the profile, the second after the profile succeeded, while listing.
    for (auto* failure : {&w.api->profileFailure, &w.api->listFailure}) {
        *failure = std::make_exception_ptr(kit::AccountError::network(-1009));
        w.run([&] { return w.model->load(); });
        // The error raised carries -1009 and the expected text is made from -1, so the message
        // must not depend on the network code.
        EXPECT_EQ(w.model->errorText.peek(), kit::AccountSession::message(kit::AccountError::network(-1)));
        EXPECT_EQ(w.model->rows.peek().size(), 2u);
        EXPECT_TRUE(w.model->hasLoaded.peek());
        EXPECT_FALSE(w.model->isLoading.peek());
        *failure = nullptr;
    }
    // A network failure is no refusal of this computer, so it must not sign it out.
    EXPECT_EQ(w.revocations, 0);
    EXPECT_EQ(w.model->description(), "MacDevicesModel(<fields redacted>)");
}

TEST(DevicesModelTest, LoadsNeedTheCapabilityATokenAndNoLoadRunning) {
    World w;
    w.model->capabilityOn.set(false);
    w.run([&] { return w.model->load(); });
    EXPECT_EQ(w.api->loads, 0);
    w.model->capabilityOn.set(true);
    w.token = std::nullopt;
    w.run([&] { return w.model->load(); });
    // The row is made by hand because no load has succeeded yet to supply one.
    w.run([&] { return w.model->revoke(Row{"dev-phone", "", std::nullopt, "", false}); });
    EXPECT_EQ(w.api->loads, 0);
    EXPECT_TRUE(w.api->revoked.empty());
    EXPECT_FALSE(w.model->hasLoaded.peek());

    w.token = "tok";
    // Whichever load starts first is held for a second inside devices(), so the other finds it
    // running.
    w.run([&]() -> platform::Async<void> {
        platform::Runtime::spawn(w.queue.executor(), [&] { return w.model->load(); });
        co_await w.model->load();
    });
    EXPECT_EQ(w.api->loads, 1) << "a second load while one runs is dropped";

    w.run([&] { return w.model->refreshCapability(); });
    EXPECT_TRUE(w.model->capabilityOn.peek());
    w.api->capabilityFailure = std::make_exception_ptr(kit::AccountError::network(-1009));
    w.run([&] { return w.model->refreshCapability(); });
    EXPECT_FALSE(w.model->capabilityOn.peek()) << "a service that cannot say hides the entry";
    w.api->capabilityFailure = nullptr;
    w.run([&] { return w.model->refreshCapability(); });
    EXPECT_TRUE(w.model->capabilityOn.peek());
    w.token = std::nullopt;
    w.run([&] { return w.model->refreshCapability(); });
    EXPECT_FALSE(w.model->capabilityOn.peek()) << "no token, no devices entry";
}

TEST(DevicesModelTest, SigningOutADevice) {
    World w;
    w.run([&] { return w.model->load(); });
    // Copies, not references: later loads and sign-outs replace the rows while these two are still
    // used.
    const auto mine = w.model->rows.peek()[0];
    const auto phone = w.model->rows.peek()[1];

    w.run([&] { return w.model->revoke(mine); });
    EXPECT_EQ(w.revocations, 1);
    EXPECT_EQ(w.model->rows.peek().size(), 2u) << "this computer's own row stays";

    // Two seconds keep the first sign-out open while the second is tried; had both gone through,
    // "dev-phone" would be recorded twice.
    w.api->revokeDelay = 2s;
    w.run([&]() -> platform::Async<void> {
        platform::Runtime::spawn(w.queue.executor(), [&] { return w.model->revoke(phone); });
        co_await w.model->revoke(phone);
    });
    EXPECT_EQ(w.api->revoked, (std::vector<std::string>{"dev-mac", "dev-phone"})) << "one sign-out at a time";
    ASSERT_EQ(w.model->rows.peek().size(), 1u);
    EXPECT_EQ(w.model->rows.peek()[0].id, "dev-mac");
    EXPECT_EQ(w.model->revokingID.peek(), std::nullopt);

    // The service refusing this computer signs it out here, without an error line.
    for (auto code : {Code::deviceRevoked, Code::invalidCredentials}) {
        // The row passed is the phone's, yet the refusal concerns this computer, whose token made
        // the request, so it counts as a revocation here.
        w.api->revokeFailure = std::make_exception_ptr(kit::AccountError(code));
        w.run([&] { return w.model->revoke(phone); });
        w.api->revokeFailure = nullptr;
        w.api->profileFailure = std::make_exception_ptr(kit::AccountError(code));
        w.run([&] { return w.model->load(); });
        w.api->profileFailure = nullptr;
    }
    // One from signing out this computer's own row, then two codes, each refused once at a
    // sign-out and once at a load: 1 + 2 × 2 = 5.
    EXPECT_EQ(w.revocations, 5);
    EXPECT_EQ(w.model->errorText.peek(), std::nullopt);

    // An exception that is not an AccountError is shown with the text for unavailable.
    w.api->revokeFailure = std::make_exception_ptr(std::runtime_error("other"));
    w.run([&] { return w.model->revoke(phone); });
    EXPECT_EQ(w.model->errorText.peek(), kit::AccountSession::message(kit::AccountError(Code::unavailable)));
}

} // namespace devices_model_test
