// The QR login loop over a scripted login client, in virtual time: renewals, the run of transient
// failures, hard failures with and without a retry, cancellation and the finished login.

#include "app/Account/ScanLoginViewModel.hpp"

#include "app/tests/SystemTimeParts.hpp"
#include "kit/Auth/AccountError.hpp"
#include "kit/Auth/AccountSession.hpp"
#include "kit/Auth/DeviceIdentityError.hpp"
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"
#include "kit/Auth/ScanLoginClienting.hpp"
#include "kit/Auth/ScanLoginError.hpp"
#include "kit/Auth/ScanLoginPending.hpp"
#include "kit/Auth/ScanLoginPoll.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/SecureSecret.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;

namespace scan_model_test {

using Phase = ScanLoginViewModel::Phase;
using ScanCode = kit::ScanLoginError::Code;

/// One poll's answer: requested, authorized, or a thrown error.
using PollStep = std::function<kit::ScanLoginPoll()>;

// The error is captured by value and thrown when the step is called, so a failure can be queued
// long before the poll that meets it.
PollStep fails(kit::ScanLoginError error) {
    return [error]() -> kit::ScanLoginPoll { throw error; };
}

// Each poll takes the front step of polls, and an empty queue answers requested, so a test scripts
// just the answers it cares about. The counters, the queue and the descriptor are mutable because
// begin and poll are const.
struct ScriptedClient final : kit::ScanLoginClienting {
    // Borrowed from the World that owns this client and set in its constructor. begin dereferences
    // clock without a check, so it must be set before a loop starts.
    platform::ManualClock* clock = nullptr;
    platform::ManualSleeper* sleeper = nullptr;
    mutable int begun = 0;
    mutable int polled = 0;
    mutable std::deque<PollStep> polls;
    /// While set, a poll waits this long before it answers.
    mutable std::chrono::nanoseconds pollDelay{0};
    // The descriptor of the latest begin, empty until the first one, so tests read it after a
    // request has begun.
    mutable std::optional<kit::DeviceDescriptor> device;

    platform::Async<kit::ScanLoginPending> begin(kit::DeviceDescriptor d) const override {
        ++begun;
        device = d;
        kit::ScanLoginPending pending;
        // Key and code both derive from the request's number, so two requests can be told apart:
        // the first has 32 bytes of 1 and code "100001", the second 32 bytes of 2 and "100002".
        pending.keyPair.publicKey = platform::Bytes(32, static_cast<std::uint8_t>(begun));
        pending.keyPair.secretKey = platform::Bytes(32, 0);
        pending.code = std::to_string(100000 + begun);
        // Measured on the manual clock, so a request expires after 120 s of virtual time, however
        // long the test really runs.
        pending.expiresAt = clock->now() + 120s;
        co_return pending;
    }
    platform::Async<kit::ScanLoginPoll> poll(kit::ScanLoginPending, kit::DeviceDescriptor) const override {
        // Counted before the delay, so a poll that is cancelled while it waits still shows in the
        // count.
        ++polled;
        if (pollDelay.count() > 0)
            co_await sleeper->sleep(pollDelay);
        if (polls.empty())
            co_return kit::ScanLoginPoll::requested();
        // Copied and popped before the call: a step that throws is used up as well, and the next
        // poll moves on to the following step.
        auto step = polls.front();
        polls.pop_front();
        co_return step();
    }
};

// Records the token it is asked with, then answers the profile or, when none is set, throws a
// network error. That gives a test an approved login whose profile lookup fails.
struct ProfileAPI final : zentrova::testing::UnscriptedAccountAPI {
    std::optional<kit::AccountProfile> profile;
    std::vector<std::string> tokens;
    platform::Async<kit::AccountProfile> me(std::string token) override {
        tokens.push_back(token);
        if (!profile)
            throw kit::AccountError::network(-1009);
        co_return *profile;
    }
};

struct Success {
    kit::Credentials credentials;
    std::shared_ptr<kit::SecureSecret> secret;
    std::optional<std::string> maskedEmail;
};

// The model and its scripted parts on one manual clock. Queue, clock and sleeper are declared
// before the model, so they are destroyed after it. The callbacks given to the model hold this
// object's address, so a World must stay where it was built.
struct World {
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    std::shared_ptr<ProfileAPI> api = std::make_shared<ProfileAPI>();
    std::vector<Success> successes;
    std::shared_ptr<ScanLoginViewModel> model;
    /// Blocking work handed off the main queue, and how long (in virtual time) each takes.
    int offloads = 0;
    std::chrono::nanoseconds offloadTime{0};

    explicit World(
        std::shared_ptr<kit::DeviceIDStorage> storage = std::make_shared<kit::InMemoryDeviceIDStorage>()) {
        client->clock = &clock;
        client->sleeper = &sleeper;
        model = std::make_shared<ScanLoginViewModel>(
            client, api, *platform::Url::parse("http://127.0.0.1:1"), kit::DeviceIdentity(std::move(storage)),
            "Test Computer", "1.0",
            [this](const kit::Credentials& c, std::shared_ptr<kit::SecureSecret> s,
                   const std::optional<std::string>& m) {
                successes.push_back({c, std::move(s), m});
            },
            LoginScheduling{queue.executor(), platform::Runtime::pool(), testsupport::lentSleeper(sleeper)});
        // The polls wait on the scheduling's sleeper: this world's virtual time.
        model->now.set([this] { return clock.now(); });
        // Takes the place of the model's own offload, so that a test can count the work and hold
        // it back in virtual time.
        model->offload = [this](std::function<void()> work) { return offloaded(this, std::move(work)); };
    }
    // Cancel comes first, then the drain: the cancelled loop gets its turn to finish while the
    // queue, clock and sleeper it uses still exist.
    ~World() {
        model->cancel();
        queue.drain();
    }
    // Takes work by value, so the coroutine's frame keeps its own copy across the sleep, after the
    // lambda that called it has returned.
    static platform::Async<bool> offloaded(World* w, std::function<void()> work) {
        ++w->offloads;
        if (w->offloadTime.count() > 0)
            co_await w->sleeper.sleep(w->offloadTime);
        work();
        co_return true;
    }
    /// Lets `seconds` poll intervals pass, running the loop after each.
    void pass(int seconds) {
        // Runs what is already queued before time moves, so pass(0) carries a fresh start through
        // its first request and first poll with no time elapsed.
        queue.drain();
        // Time moves one second at a time because the loop sets its next sleep when it runs: a
        // single jump of three seconds would wake it once rather than three times.
        for (int i = 0; i < seconds; ++i) {
            sleeper.advance(1s);
            queue.drain();
        }
    }
};

TEST(ScanLoginViewModelTest, AnExpiredRequestIsRenewedInsteadOfPolled) {
    World w;
    w.model->start();
    w.pass(0);
    ASSERT_EQ(w.model->phase.peek(), Phase::ready);
    EXPECT_EQ(w.client->device->id.size(), 36u) << "the device id of the identity";
    const auto firstURL = w.model->qrURL.peek();
    const auto firstCode = w.model->shortCode.peek();
    const auto firstExpiry = w.model->expiresAt.peek();
    ASSERT_TRUE(firstURL && firstCode && firstExpiry);
    const int polls = w.client->polled;

    // One jump past the 120 s lifetime wakes the sleeping loop once. It finds the request out of
    // date, begins the second and polls that one, which is why exactly one poll is added.
    w.sleeper.advance(125s);
    w.queue.drain();
    EXPECT_EQ(w.client->begun, 2);
    EXPECT_EQ(w.client->polled, polls + 1) << "the expired request is not polled, the new one is";
    EXPECT_NE(w.model->qrURL.peek(), firstURL);
    EXPECT_NE(w.model->shortCode.peek(), firstCode);
    EXPECT_NE(w.model->expiresAt.peek(), firstExpiry);
    EXPECT_EQ(w.model->phase.peek(), Phase::ready);
}

/// A keychain that answers every call with a failure.
struct UnavailableKeychain final : kit::DeviceIDStorage {
    int loads = 0;
    std::optional<std::string> load() override {
        ++loads;
        throw kit::DeviceIdentityError::unavailable(-25291);
    }
    void save(const std::string&) override { throw kit::DeviceIdentityError::unavailable(-25291); }
};

TEST(ScanLoginViewModelTest, TheDeviceIdIsReadOnceOffTheMainQueueWhileTheSheetWaits) {
    // A slow keychain: the main queue runs dry in the waiting state, with no request begun yet.
    World w;
    // Set before the start, since the drain right after it already hands the read off.
    w.offloadTime = 5s;
    w.model->start();
    w.queue.drain();
    EXPECT_EQ(w.model->phase.peek(), Phase::loading);
    EXPECT_EQ(w.client->begun, 0);
    EXPECT_EQ(w.offloads, 1);
    // Ends the read's wait; the drain that opens pass(3) then lets the loop go on to its request,
    // and at least three polls follow.
    w.sleeper.advance(5s);
    w.pass(3);
    EXPECT_EQ(w.model->phase.peek(), Phase::ready);
    EXPECT_EQ(w.client->device->id.size(), 36u);
    EXPECT_GE(w.client->polled, 3);
    EXPECT_EQ(w.offloads, 1) << "the polls reuse the id read once";

    // A keychain that cannot be used: the login goes on as "unknown", without asking it again.
    auto keychain = std::make_shared<UnavailableKeychain>();
    World v(keychain);
    v.model->start();
    v.pass(3);
    EXPECT_EQ(v.model->phase.peek(), Phase::ready);
    EXPECT_EQ(v.client->device->id, "unknown");
    EXPECT_EQ(keychain->loads, 1);
}

TEST(ScanLoginViewModelTest, NineTransientFailuresInARowAreRetriedAndTheTenthFails) {
    World w;
    // Polls fall at 0 s and then once a second, so pass(8) covers nine of the ten failures with
    // the phase still ready. The tenth comes with the next second.
    for (int i = 0; i < 10; ++i)
        w.client->polls.push_back(fails(kit::ScanLoginError::network(-1009)));
    w.model->start();
    w.pass(8);
    EXPECT_EQ(w.model->phase.peek(), Phase::ready);
    w.pass(1);
    EXPECT_EQ(w.client->polled, 10);
    EXPECT_EQ(w.model->phase.peek(), Phase::failed);
    EXPECT_EQ(w.model->errorMessage.peek(), kit::AccountSession::message(kit::AccountError::network(-1)));
    EXPECT_TRUE(w.model->offersRetry.peek());
    EXPECT_FALSE(w.model->isRunning());

    // A requested answer between two runs of failures starts the count again.
    World v;
    // Sixteen failures in all are more than the ten that end a loop, so this login goes on only
    // because the answer in the middle resets the count: 8, then 0, then 8.
    for (int i = 0; i < 8; ++i)
        v.client->polls.push_back(fails(kit::ScanLoginError(ScanCode::unavailable)));
    v.client->polls.push_back([] { return kit::ScanLoginPoll::requested(); });
    for (int i = 0; i < 8; ++i)
        v.client->polls.push_back(fails(kit::ScanLoginError::http(502)));
    v.model->start();
    // Twenty seconds give 21 polls: the 17 scripted ones and four more that the empty queue
    // answers with requested.
    v.pass(20);
    EXPECT_EQ(v.client->polled, 21);
    EXPECT_EQ(v.model->phase.peek(), Phase::ready);
    EXPECT_EQ(v.model->errorMessage.peek(), std::nullopt);
}

TEST(ScanLoginViewModelTest, HardFailuresEndTheLoopAtOnceAndOfferARetryWhereOneHelps) {
    // An exception_ptr lets one table hold errors of unrelated types, here ScanLoginError and a
    // plain runtime_error. The message column is the account error whose text the user sees.
    struct Case {
        std::exception_ptr error;
        bool retry;
        kit::AccountError::Code message;
    };
    const Case cases[] = {
        {std::make_exception_ptr(kit::ScanLoginError(ScanCode::deviceRevoked)), false,
         kit::AccountError::Code::deviceRevoked},
        {std::make_exception_ptr(kit::ScanLoginError(ScanCode::tooManyDevices)), false,
         kit::AccountError::Code::tooManyDevices},
        {std::make_exception_ptr(kit::ScanLoginError(ScanCode::invalidResponse)), true,
         kit::AccountError::Code::unavailable},
        {std::make_exception_ptr(kit::ScanLoginError(ScanCode::decryptionFailed)), true,
         kit::AccountError::Code::unavailable},
        {std::make_exception_ptr(std::runtime_error("other")), true, kit::AccountError::Code::unavailable},
    };
    for (const auto& c : cases) {
        World w;
        w.client->polls.push_back(
            [error = c.error]() -> kit::ScanLoginPoll { std::rethrow_exception(error); });
        w.model->start();
        // No time passes, so just the first poll runs. A count of 1 with the phase failed shows
        // that these errors get none of the patience given to transient ones.
        w.pass(0);
        EXPECT_EQ(w.client->polled, 1);
        EXPECT_EQ(w.model->phase.peek(), Phase::failed);
        EXPECT_EQ(w.model->offersRetry.peek(), c.retry);
        EXPECT_EQ(w.model->errorMessage.peek(), kit::AccountSession::message(kit::AccountError(c.message)));
    }
}

TEST(ScanLoginViewModelTest, AConsumedRequestIsReplacedSilently) {
    World w;
    w.client->polls.push_back(fails(kit::ScanLoginError(ScanCode::requestConsumed)));
    w.model->start();
    // No second passes and yet two requests have begun: the replacement does not wait for the next
    // poll interval.
    w.pass(0);
    EXPECT_EQ(w.client->begun, 2);
    EXPECT_EQ(w.model->phase.peek(), Phase::ready);
    EXPECT_EQ(w.model->errorMessage.peek(), std::nullopt);
}

TEST(ScanLoginViewModelTest, RefreshStartsOverOnlyAfterAFailureAndOneLoopRunsAtATime) {
    World w;
    w.model->start();
    // The second start finds a loop running and must add none. Two loops would show as two
    // requests, and as eight polls after three seconds instead of four.
    w.model->start();
    w.pass(0);
    EXPECT_EQ(w.client->begun, 1);
    w.pass(3);
    EXPECT_EQ(w.client->polled, 4) << "one poll a second from one loop";

    w.model->refresh();
    w.pass(0);
    EXPECT_EQ(w.client->begun, 1) << "refresh while ready does nothing";

    // The running loop meets this step at its next poll, a second later, and goes from ready to
    // failed, the state in which refresh acts.
    w.client->polls.push_back(fails(kit::ScanLoginError(ScanCode::invalidResponse)));
    w.pass(1);
    ASSERT_EQ(w.model->phase.peek(), Phase::failed);
    w.model->refresh();
    // Checked before the queue runs again: refresh itself clears the old message and the retry
    // offer, without waiting for the new loop.
    EXPECT_EQ(w.model->errorMessage.peek(), std::nullopt);
    EXPECT_FALSE(w.model->offersRetry.peek());
    w.pass(0);
    EXPECT_EQ(w.client->begun, 2);
    EXPECT_EQ(w.model->phase.peek(), Phase::ready);
}

TEST(ScanLoginViewModelTest, ACancelDuringAPollEndsTheLoopWithoutAMessage) {
    World w;
    // Far longer than the test waits before it cancels, so the cancel meets a poll that has
    // started but not answered.
    w.client->pollDelay = 30s;
    w.model->start();
    w.pass(0);
    ASSERT_EQ(w.client->polled, 1);
    w.model->cancel();
    // Goes past the 30 s at which the poll would have answered: a loop that outlived the cancel
    // would have polled again by then.
    w.pass(40);
    EXPECT_EQ(w.model->phase.peek(), Phase::ready);
    EXPECT_EQ(w.model->errorMessage.peek(), std::nullopt);
    EXPECT_FALSE(w.model->isRunning());
    EXPECT_EQ(w.client->polled, 1);

    w.client->pollDelay = 0s;
    // A cancel stops the loop but leaves the model usable, unlike the last sheet's let-go, after
    // which start does nothing.
    w.model->start();
    w.pass(0);
    EXPECT_EQ(w.client->begun, 2) << "a later start begins with a new request";
}

TEST(ScanLoginViewModelTest, AnApprovedLoginHandsOverTheCredentialsAndTheSecret) {
    struct Case {
        std::optional<kit::AccountProfile> profile;
        std::optional<std::string> masked;
        std::optional<std::string> deviceID;
    };
    kit::AccountProfile profile;
    profile.emailMasked = "a***@example.com";
    profile.deviceId = "dev-9";
    // The second case has no profile, so me throws: the login must still succeed, just without a
    // masked email and a device id.
    const Case cases[] = {{profile, "a***@example.com", "dev-9"}, {std::nullopt, std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        World w;
        w.api->profile = c.profile;
        const platform::Bytes secret(32, 0x5a);
        // Requested at 0 s and authorized at 1 s, so pass(1) is just enough to finish the login.
        w.client->polls.push_back([] { return kit::ScanLoginPoll::requested(); });
        w.client->polls.push_back(
            [secret] { return kit::ScanLoginPoll::authorized("tok-scan", kit::SecureSecret(secret)); });
        w.model->start();
        w.pass(1);
        ASSERT_EQ(w.successes.size(), 1u);
        const auto& s = w.successes[0];
        EXPECT_EQ(w.model->phase.peek(), Phase::succeeded);
        EXPECT_FALSE(w.model->isRunning());
        EXPECT_EQ(w.api->tokens, std::vector<std::string>{"tok-scan"});
        EXPECT_EQ(s.credentials.token, "tok-scan");
        // The secret is handed over twice: as 32 raw bytes in the credentials' string, and as the
        // SecureSecret object checked below against the same bytes.
        EXPECT_EQ(s.credentials.secret, std::string(32, '\x5a'));
        EXPECT_EQ(s.credentials.loginMethod, "scan");
        EXPECT_EQ(s.credentials.serverURL.string(), "http://127.0.0.1:1");
        EXPECT_EQ(s.credentials.deviceID, c.deviceID);
        EXPECT_EQ(s.maskedEmail, c.masked);
        ASSERT_TRUE(s.secret);
        EXPECT_EQ(s.secret->data(), secret);
        w.pass(3);
        EXPECT_EQ(w.client->polled, 2) << "the loop ended";
    }
}

TEST(ScanLoginViewModelTest, SheetsShareOneRequestAndItEndsWhenNoSheetOnScreenHoldsIt) {
    World w;
    // Two sheets on screen: one loop, one code.
    auto panel = ScanLoginViewModel::forSheet(w.model);
    auto window = ScanLoginViewModel::forSheet(w.model);
    // Both pointers reach the same model but count as two holds.
    EXPECT_EQ(panel.get(), window.get());
    EXPECT_EQ(w.model->sheetHolds(), 2);
    panel->start();
    window->start();
    w.pass(1);
    EXPECT_EQ(w.client->begun, 1);
    const auto code = w.model->shortCode.peek();

    // One of them leaves the screen while its pointer lives on (its host keeps the tree it drew
    // last), by as many ways as it has: the other's request runs on.
    const auto kept = panel;
    // kept is a copy of panel and shares its hold, so the two calls and the reset release one hold
    // between them: the count goes from 2 to 1, not to 0.
    ScanLoginViewModel::letGo(panel);
    ScanLoginViewModel::letGo(kept);
    panel.reset();
    EXPECT_EQ(w.model->sheetHolds(), 1);
    EXPECT_TRUE(w.model->isRunning());
    EXPECT_FALSE(w.model->hasEnded());
    EXPECT_TRUE(w.model->wantsSheet());
    w.pass(1);
    EXPECT_EQ(w.model->shortCode.peek(), code);

    // The last one's let-go ends the request at once, its pointers alive or not: nothing polls
    // again, starts a loop again or stores a login.
    ScanLoginViewModel::letGo(window);
    EXPECT_EQ(w.model->sheetHolds(), 0);
    EXPECT_FALSE(w.model->isRunning());
    EXPECT_TRUE(w.model->hasEnded());
    EXPECT_FALSE(w.model->wantsSheet());
    const int polled = w.client->polled;
    // A loop that still ran would take this approval and store a login, so the unchanged poll
    // count and the empty successes show that none did.
    w.client->polls.push_back(
        [] { return kit::ScanLoginPoll::authorized("tok-late", kit::SecureSecret(platform::Bytes(32, 1))); });
    w.model->start();
    w.pass(3);
    EXPECT_EQ(w.client->begun, 1);
    EXPECT_EQ(w.client->polled, polled);
    EXPECT_TRUE(w.successes.empty());

    // A sheet whose presenter only drops its pointer (its window gone with it) lets go as well.
    World dropped;
    auto only = ScanLoginViewModel::forSheet(dropped.model);
    only->start();
    dropped.pass(1);
    // dropped.model still owns the model, so it outlives its last sheet pointer and can be asked.
    // What ends the request is the release of the hold, not the model's destruction.
    only.reset();
    EXPECT_TRUE(dropped.model->hasEnded());
    EXPECT_FALSE(dropped.model->isRunning());
}

TEST(ScanLoginViewModelTest, ARequestEndsOnceItsLoginIsHandedOverOrItFailedForGood) {
    // ended is true where no new request may follow: after a success, and after a failure that a
    // retry cannot cure.
    struct Case {
        const char* name;
        PollStep answer;
        Phase phase;
        bool ended;
    };
    const Case cases[] = {
        {"approved",
         [] { return kit::ScanLoginPoll::authorized("tok", kit::SecureSecret(platform::Bytes(32, 7))); },
         Phase::succeeded, true},
        {"this computer revoked", fails(kit::ScanLoginError(ScanCode::deviceRevoked)), Phase::failed, true},
        {"too many devices", fails(kit::ScanLoginError(ScanCode::tooManyDevices)), Phase::failed, true},
        {"a retry can help", fails(kit::ScanLoginError(ScanCode::invalidResponse)), Phase::failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.client->polls.push_back(c.answer);
        w.model->start();
        w.pass(1);
        ASSERT_EQ(w.model->phase.peek(), c.phase);
        EXPECT_EQ(w.model->hasEnded(), c.ended);
        EXPECT_EQ(w.successes.size(), c.phase == Phase::succeeded ? 1u : 0u);
        // A sheet keeps showing a failure until it is closed; a success closes every sheet.
        EXPECT_EQ(w.model->wantsSheet(), c.phase == Phase::failed);

        // An approval of the same request afterwards is never polled for, nor stored.
        w.client->polls.push_back([] {
            return kit::ScanLoginPoll::authorized("tok-again", kit::SecureSecret(platform::Bytes(32, 8)));
        });
        // Refresh takes effect in the retry case alone: its second request gets "tok-again", which
        // makes two requests and one success. The approved case keeps its first success, and the
        // two final failures stay at one request and no success.
        w.model->refresh();
        w.pass(3);
        EXPECT_EQ(w.client->begun, c.ended ? 1 : 2);
        EXPECT_EQ(w.successes.size(), c.phase == Phase::succeeded || !c.ended ? 1u : 0u);
    }
}

TEST(ScanLoginViewModelTest, AModelWithoutItsMainExecutorPoolOrSleeperIsNotBuilt) {
    platform::MainQueue queue;
    // Each entry removes one part from a complete scheduling, so a throw can be put down to that
    // part.
    const std::pair<const char*, std::function<void(LoginScheduling&)>> cases[] = {
        {"main executor", [](LoginScheduling& s) { s.mainExecutor = std::nullopt; }},
        {"pool", [](LoginScheduling& s) { s.pool = std::nullopt; }},
        {"sleeper", [](LoginScheduling& s) { s.sleeper = nullptr; }},
    };
    for (const auto& [name, clear] : cases) {
        // Built anew for each case, so the part cleared in one is back in the next.
        LoginScheduling scheduling{queue.executor(), platform::Runtime::pool(), testsupport::systemSleeper()};
        clear(scheduling);
        // The client has no clock or sleeper here, which does no harm because the constructor must
        // throw before a request can begin.
        EXPECT_THROW(ScanLoginViewModel(std::make_shared<ScriptedClient>(), std::make_shared<ProfileAPI>(),
                                        *platform::Url::parse("http://127.0.0.1:1"),
                                        kit::DeviceIdentity(std::make_shared<kit::InMemoryDeviceIDStorage>()),
                                        "Test Computer", "1.0", {}, scheduling),
                     std::invalid_argument)
            << name;
    }
}

} // namespace scan_model_test
