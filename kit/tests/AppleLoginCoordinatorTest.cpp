/*
 * Drives the Apple sign-in coordinator through whole runs against scripted fakes and compares the
 * states it publishes. A run fetches a nonce, asks for an authorization with the nonce's hash,
 * tries a login, and, if the identity is unknown, repeats the first two steps before registering;
 * the resulting credentials are then saved. The fixture runs signIn on a main queue that the test
 * must pump itself. Gates hold a fake's call open, so that a second sign-in, a cancellation or a
 * reset can land at an exact point.
 */
#include "kit/Auth/AppleLoginCoordinator.hpp"

#include "kit/Auth/AccountFlowError.hpp"
#include "kit/Auth/AppleAccountError.hpp"
#include "kit/Auth/AppleAuthorizationError.hpp"
#include "kit/Auth/AppleNonce.hpp"
#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Auth/SystemAppleAuthorizer.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

using namespace zentrova::kit;
using namespace zentrova::platform;
using namespace std::chrono_literals;
using Kind = AppleLoginState::Kind;

namespace {

/// Holds a fake's call until the test lets it go.
struct Gate {
    // The sleeper is built on the clock, so the clock has to be declared first.
    ManualClock clock;
    ManualSleeper sleeper{clock};
    // Atomic because a gated call may check it on a pool thread while the test changes it.
    std::atomic<bool> closed{false};
    Async<void> pass() {
        if (closed)
            co_await sleeper.sleep(1s);
    }
    void open() {
        // Cleared before the waiter is released, so calls that arrive later pass straight through.
        // The clock then moves by the same one second that pass() sleeps for, which ends the wait
        // without any real delay.
        closed = false;
        sleeper.advance(1s);
    }
    bool waiting() const { return sleeper.sleeperCount() > 0; }
};

/// Answers from a script of results; an empty script is a test fault.
template <typename T>
class Script {
public:
    void then(std::function<T()> step) {
        // Steps are used in the order they were added, one for each call.
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    void thenThrow(std::exception_ptr error) {
        // The lambda names its return type because its body never returns a value; without it the
        // type would be deduced as void and would not fit the step.
        then([error]() -> T { std::rethrow_exception(error); });
    }
    T next() {
        std::function<T()> step;
        {
            std::lock_guard lock(mutex_);
            // Counted before the check for an empty script, so unscripted calls show up in calls()
            // as well.
            ++calls_;
            if (steps_.empty())
                throw std::logic_error("unscripted call");
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        // Runs after the lock is released, so a step may throw or use the script again without
        // holding the mutex.
        return step();
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<T()>> steps_;
    int calls_ = 0;
};

// Signing in needs nothing but nonce() from this service. The other operations throw, so a
// coordinator that began to call them would not go unnoticed. The script and gate are mutable
// because the interface's methods are const.
class FakeAccounts final : public AppleAccountServing {
public:
    Async<std::string> nonce() const override {
        co_await gate.pass();
        co_return nonces.next();
    }
    Async<bool> lookup(AppleAuthorization, std::string) const override { throw std::logic_error("unused"); }
    Async<AppleLinkOutcome> link(AppleAuthorization, std::string, std::string) const override {
        throw std::logic_error("unused");
    }
    Async<AppleServerDeleteResult> deleteAccount(std::string, std::optional<AppleAuthorization>,
                                                 std::optional<std::string>) const override {
        throw std::logic_error("unused");
    }
    mutable Script<std::string> nonces;
    mutable Gate gate;
};

class FakeAuthorizer final : public AppleAuthorizing {
public:
    Async<AppleAuthorization> authorize(std::string hashedNonce) override {
        // Recorded before the gate, so a test can count an authorization that is still being
        // shown.
        hashedNonces.push_back(hashedNonce);
        co_await gate.pass();
        co_return authorizations.next();
    }
    std::vector<std::string> hashedNonces;
    Script<AppleAuthorization> authorizations;
    Gate gate;
};

// The defaulted comparison lets tests check the full list of calls, with order and arguments, in
// one expectation.
struct FlowCall {
    std::string operation;
    std::string identityToken;
    std::string nonce;
    bool operator==(const FlowCall&) const = default;
};

/// The account session's Apple operations; they save into their own store before returning.
class FakeFlows final : public AppleAccountFlows {
public:
    Async<Credentials> appleLogin(std::string token, std::string nonce) const override {
        // Login and registration share one path and differ in the recorded name and the script
        // they draw from.
        return call("login", std::move(token), std::move(nonce), logins);
    }
    Async<Credentials> appleRegister(std::string token, std::string nonce) const override {
        return call("register", std::move(token), std::move(nonce), registrations);
    }
    std::vector<FlowCall> calls() const {
        std::lock_guard lock(mutex);
        return calls_;
    }
    std::size_t ownStoreWrites() const {
        std::lock_guard lock(mutex);
        return ownStore;
    }

    mutable Script<Credentials> logins;
    mutable Script<Credentials> registrations;
    mutable Gate gate;

private:
    // The strings are taken by value so that they live in the coroutine's frame across the wait.
    // The script is a reference, which works because it names a member of this fake, so the fake
    // must outlive the call.
    Async<Credentials> call(std::string operation, std::string token, std::string nonce,
                            Script<Credentials>& script) const {
        noteCall(FlowCall{operation, token, nonce});
        co_await gate.pass();
        // A step that throws leaves here, before the store write is counted. ownStoreWrites()
        // therefore counts successful operations, while calls() also includes failed and held
        // ones.
        auto credentials = script.next();
        noteOwnStoreWrite();
        co_return credentials;
    }
    // The lock is taken in ordinary functions and not in the coroutine, so it is never held across
    // a co_await.
    void noteCall(FlowCall call) const {
        std::lock_guard lock(mutex);
        calls_.push_back(std::move(call));
    }
    void noteOwnStoreWrite() const {
        std::lock_guard lock(mutex);
        ++ownStore;
    }
    mutable std::mutex mutex;
    mutable std::vector<FlowCall> calls_;
    mutable std::size_t ownStore = 0;
};

/// A keychain-backed store whose keychain can be made to refuse.
class FakeStore final : public CredentialStore {
public:
    void save(const Credentials& credentials) override {
        // Refuses before anything is recorded, so saved lists successful writes alone.
        if (failing)
            throw CredentialStoreError::unavailable(-25308);
        saved.push_back(credentials);
    }
    std::optional<Credentials> load() override {
        return saved.empty() ? std::nullopt : std::optional<Credentials>(saved.back());
    }
    void remove() override { saved.clear(); }
    bool failing = false;
    std::vector<Credentials> saved;
};

// Everything but the token is fixed, so two results with the same token are equal and tests can
// compare whole states. The address is dereferenced unchecked, which relies on the literal
// parsing.
Credentials credentials(const std::string& token) {
    return Credentials{token, std::string(32, 'k'), *Url::parse("https://relay.example"),
                       std::string("apple"), std::string("device-1")};
}

// Wraps an account error the way the account session reports it; the coordinator has to look at
// the underlying error to choose a failure kind.
AccountFlowError flowError(AccountError underlying) {
    return AccountFlowError("text for the user", std::move(underlying));
}

class AppleLoginCoordinatorTest : public ::testing::Test {
protected:
    AppleLoginCoordinatorTest() {
        coordinator =
            std::make_unique<AppleLoginCoordinator>(authorizer, accounts, flows, store, queue.executor());
        // Registered before any run, so states holds each published change. The initial idle state
        // is not among them: the lists tests expect begin with authorizing.
        coordinator->addObserver([this](const AppleLoginState& state) { states.push_back(state); });
    }

    /// One nonce and one authorization, in order.
    void scriptAuthorization(const std::string& nonce, const std::string& identityToken) {
        // Each round of authorization uses up one nonce and one authorization, so a run that goes
        // on to register needs two calls of this helper.
        accounts->nonces.then([nonce] { return nonce; });
        authorizer->authorizations.then([identityToken] {
            return AppleAuthorization{identityToken, "code"};
        });
    }

    // Shared by the test and the completion callback, so whichever ends last keeps it alive.
    struct Run {
        bool done = false;
        std::exception_ptr error;
        TaskHandle handle;
    };
    // Starts a sign-in without waiting for it. Nothing scheduled on the main queue moves on until
    // the test pumps it through finish() or waitFor().
    std::shared_ptr<Run> start() {
        auto run = std::make_shared<Run>();
        run->handle = Runtime::spawn(
            queue.executor(), [this]() { return coordinator->signIn(); },
            [run](std::exception_ptr e) {
                run->error = e;
                run->done = true;
            });
        return run;
    }
    void finish(const std::shared_ptr<Run>& run) {
        // A fatal assertion in a helper leaves the helper but not the calling test, so later
        // expectations may fail as well once this one has.
        ASSERT_TRUE(queue.runUntil([&] { return run->done; }));
        EXPECT_FALSE(run->error) << "signIn never fails";
    }
    void signIn() { finish(start()); }
    /// The gate's waiter may be on the pool, which does not wake the main queue: look again often.
    void waitFor(const Gate& gate) {
        // A real-time deadline, because the gate's own clock is manual and would never run out.
        // Each pass pumps the queue for at most 5 ms, and a pass that ends without the waiter is
        // expected, not an error.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!gate.waiting() && std::chrono::steady_clock::now() < deadline)
            queue.runUntil([&] { return gate.waiting(); }, 5ms);
        ASSERT_TRUE(gate.waiting());
    }

    // Drops the payloads, so a test can state the path of a run as a plain list and check the
    // final state's contents separately.
    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const auto& s : states)
            out.push_back(s.kind());
        return out;
    }

    // Declared first and so destroyed last, after the coordinator that was given its executor.
    MainQueue queue;
    std::shared_ptr<FakeAuthorizer> authorizer = std::make_shared<FakeAuthorizer>();
    std::shared_ptr<FakeAccounts> accounts = std::make_shared<FakeAccounts>();
    std::shared_ptr<FakeFlows> flows = std::make_shared<FakeFlows>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::unique_ptr<AppleLoginCoordinator> coordinator;
    std::vector<AppleLoginState> states;
};

} // namespace

TEST_F(AppleLoginCoordinatorTest, AKnownAppleIdentityResumesItsAccount) {
    scriptAuthorization("raw-nonce", "id-token");
    flows->logins.then([] { return credentials("tok-1"); });
    EXPECT_EQ(coordinator->state(), AppleLoginState::idle());
    signIn();
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::authorizing, Kind::checkingAccount, Kind::signedIn}));
    // The flag beside the credentials is true when an existing account was resumed; registering a
    // new one gives false.
    EXPECT_EQ(coordinator->state(), AppleLoginState::signedIn({credentials("tok-1"), true}));
    // Only the hash goes to Apple; the raw nonce goes back to the service.
    EXPECT_EQ(authorizer->hashedNonces, std::vector<std::string>{AppleNonce::hash("raw-nonce")});
    EXPECT_EQ(flows->calls(), (std::vector<FlowCall>{{"login", "id-token", "raw-nonce"}}));
    ASSERT_EQ(store->saved.size(), 1u);
    EXPECT_EQ(store->saved[0].token, "tok-1");
    EXPECT_FALSE(coordinator->isBusy());
}

TEST_F(AppleLoginCoordinatorTest, AnUnknownAppleIdentityGetsANewAccountWithAFreshAuthorization) {
    // Two full rounds, because registration must not reuse the token and nonce that the login
    // attempt already spent.
    scriptAuthorization("nonce-1", "token-1");
    scriptAuthorization("nonce-2", "token-2");
    flows->logins.thenThrow(
        std::make_exception_ptr(flowError(AccountError(AccountError::Code::appleNotRegistered))));
    flows->registrations.then([] { return credentials("tok-new"); });
    signIn();
    // The second authorizing state is the visible sign of the new round; it comes after the login
    // has reported the identity as unregistered.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::authorizing, Kind::checkingAccount, Kind::authorizing,
                                          Kind::creatingAccount, Kind::signedIn}));
    EXPECT_EQ(coordinator->state(), AppleLoginState::signedIn({credentials("tok-new"), false}));
    EXPECT_EQ(accounts->nonces.calls(), 2);
    EXPECT_EQ(authorizer->hashedNonces,
              (std::vector<std::string>{AppleNonce::hash("nonce-1"), AppleNonce::hash("nonce-2")}));
    // Pairs each token with the nonce of its own round: mixing token-2 with nonce-1 would fail
    // here.
    EXPECT_EQ(flows->calls(),
              (std::vector<FlowCall>{{"login", "token-1", "nonce-1"}, {"register", "token-2", "nonce-2"}}));
    ASSERT_EQ(store->saved.size(), 1u);
    EXPECT_EQ(store->saved[0].token, "tok-new");
}

TEST_F(AppleLoginCoordinatorTest, ASecondSignInDuringARunChangesNothing) {
    scriptAuthorization("n", "t");
    flows->logins.then([] { return credentials("tok"); });
    // Closed before the start, otherwise the first run could go through before the second one is
    // made.
    authorizer->gate.closed = true;
    auto first = start();
    waitFor(authorizer->gate);
    auto second = start();
    // The second run must complete while the first is still held at the gate, which shows that it
    // returns at once and does not wait for the other's result.
    finish(second);
    EXPECT_EQ(accounts->nonces.calls(), 1);
    EXPECT_EQ(authorizer->hashedNonces.size(), 1u);
    EXPECT_EQ(coordinator->state(), AppleLoginState::authorizing());
    authorizer->gate.open();
    finish(first);
    EXPECT_EQ(coordinator->state().kind(), Kind::signedIn);

    // A resting state starts a fresh run.
    states.clear();
    scriptAuthorization("n2", "t2");
    flows->logins.then([] { return credentials("tok2"); });
    signIn();
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::authorizing, Kind::checkingAccount, Kind::signedIn}));
    EXPECT_EQ(flows->calls().back(), (FlowCall{"login", "t2", "n2"}));
}

TEST_F(AppleLoginCoordinatorTest, CancellationsReturnQuietlyToIdle) {
    // The user dismisses the first authorization.
    accounts->nonces.then([] { return std::string("n"); });
    // Dismissing the dialog is not a failure: the run has to end in idle, with no failed state in
    // between.
    authorizer->authorizations.thenThrow(std::make_exception_ptr(AppleAuthorizationError::cancelled()));
    signIn();
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::authorizing, Kind::idle}));

    // The user dismisses the second one.
    states.clear();
    // The first round succeeds and the login reports an unknown identity, so the dismissal hits
    // the authorization that was meant for registering.
    scriptAuthorization("n1", "t1");
    accounts->nonces.then([] { return std::string("n2"); });
    authorizer->authorizations.thenThrow(std::make_exception_ptr(AppleAuthorizationError::cancelled()));
    flows->logins.thenThrow(
        std::make_exception_ptr(flowError(AccountError(AccountError::Code::appleNotRegistered))));
    signIn();
    EXPECT_EQ(kinds(),
              (std::vector<Kind>{Kind::authorizing, Kind::checkingAccount, Kind::authorizing, Kind::idle}));

    // The calling task is cancelled while the login call is in flight.
    states.clear();
    scriptAuthorization("n3", "t3");
    flows->logins.then([] { return credentials("late"); });
    flows->gate.closed = true;
    auto run = start();
    waitFor(flows->gate);
    // The gate stays closed from here on, so the run has to finish on the cancellation alone.
    run->handle.cancel();
    finish(run);
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::authorizing, Kind::checkingAccount, Kind::idle}));
    // Holds for all three parts: none of the cancelled runs may leave credentials behind.
    EXPECT_TRUE(store->saved.empty());
}

TEST_F(AppleLoginCoordinatorTest, ResetAbandonsTheRunningLogin) {
    // While the authorization is showing: idle at once, and no login call when it returns.
    scriptAuthorization("n", "t");
    authorizer->gate.closed = true;
    auto run = start();
    waitFor(authorizer->gate);
    coordinator->reset();
    // Checked while the authorization is still held, so the state must change in reset() itself
    // and not when the run winds down.
    EXPECT_EQ(coordinator->state(), AppleLoginState::idle());
    authorizer->gate.open();
    finish(run);
    // The authorization did succeed after the gate opened; the abandoned run has to notice the
    // reset before it goes on to the login.
    EXPECT_TRUE(flows->calls().empty());
    EXPECT_EQ(coordinator->state(), AppleLoginState::idle());

    // While the login call is in flight and then succeeds: the session's own store has the
    // credentials, the coordinator's store and state do not.
    scriptAuthorization("n", "t");
    flows->logins.then([] { return credentials("dropped"); });
    flows->gate.closed = true;
    run = start();
    waitFor(flows->gate);
    coordinator->reset();
    flows->gate.open();
    finish(run);
    EXPECT_EQ(flows->ownStoreWrites(), 1u);
    EXPECT_TRUE(store->saved.empty());
    EXPECT_EQ(coordinator->state(), AppleLoginState::idle());

    // While the login call is in flight and the identity turns out unknown: no second authorization.
    scriptAuthorization("n", "t");
    flows->logins.thenThrow(
        std::make_exception_ptr(flowError(AccountError(AccountError::Code::appleNotRegistered))));
    flows->gate.closed = true;
    run = start();
    waitFor(flows->gate);
    coordinator->reset();
    flows->gate.open();
    finish(run);
    // One nonce and one authorization for each of the three runs so far. A fourth would mean that
    // the abandoned run had gone on to register.
    EXPECT_EQ(accounts->nonces.calls(), 3);
    EXPECT_EQ(authorizer->hashedNonces.size(), 3u);
    EXPECT_EQ(coordinator->state(), AppleLoginState::idle());

    // Resetting an idle coordinator publishes nothing.
    auto published = states.size();
    coordinator->reset();
    EXPECT_EQ(states.size(), published);
}

TEST_F(AppleLoginCoordinatorTest, FailuresEndInTheirKind) {
    // The step of the run at which a case fails; the steps before it are scripted to succeed.
    enum class Stage { nonce, authorization, login, save };
    struct Case {
        const char* what;
        Stage stage;
        // Called when the case is reached. It is null for the save stage, where the failing store
        // throws by itself and this function is not used.
        std::function<std::exception_ptr()> error;
        AppleLoginFailure expected;
    };
    using F = AppleLoginFailure;
    using AE = AccountError::Code;
    // flow wraps the error as the account session does, while of throws it bare. Both shapes occur
    // for appleRejected and must give the same failure.
    auto flow = [](AccountError e) { return [e] { return std::make_exception_ptr(flowError(e)); }; };
    auto of = [](auto e) { return [e] { return std::make_exception_ptr(e); }; };
    // Some rows are less obvious than others. A refused save gives keychainUnavailable whether it
    // came from the session's store or the coordinator's. For the nonce, the service-unavailable
    // code has its own kind, but server(500) falls to loginFailed, as does an error of an
    // unrelated type.
    const Case cases[] = {
        {"Apple unavailable", Stage::authorization, of(AppleAuthorizationError::unavailable("no")),
         F::appleUnavailable},
        {"Apple failed", Stage::authorization, of(AppleAuthorizationError::failed("x")), F::appleUnavailable},
        {"final save", Stage::save, nullptr, F::keychainUnavailable},
        {"session's own save", Stage::login, of(CredentialStoreError::unavailable(-25308)),
         F::keychainUnavailable},
        {"service rate limit", Stage::login, flow(AccountError::rateLimited(std::chrono::seconds(30))),
         F::rateLimited},
        {"service offline", Stage::login, flow(AccountError(AccountError::Code::network)), F::offline},
        {"Apple identity rejected", Stage::login, flow(AccountError(AE::appleRejected)), F::appleRejected},
        {"service unavailable", Stage::login, flow(AccountError(AE::unavailable)), F::serviceUnavailable},
        {"service not found", Stage::login, flow(AccountError(AE::notFound)), F::serviceUnavailable},
        {"bare account error", Stage::login, of(AccountError(AE::appleRejected)), F::appleRejected},
        {"earlier identity stored", Stage::login, flow(AccountError(AE::legacyIdentityPresent)),
         F::loginFailed},
        {"revoked device", Stage::login, flow(AccountError(AE::deviceRevoked)), F::loginFailed},
        {"nonce 429", Stage::nonce, of(AppleAccountError(AppleAccountError::Code::rateLimited)),
         F::rateLimited},
        {"nonce offline", Stage::nonce, of(AppleAccountError::network(-1009)), F::offline},
        {"nonce 503", Stage::nonce, of(AppleAccountError(AppleAccountError::Code::serviceUnavailable)),
         F::serviceUnavailable},
        {"nonce rejected", Stage::nonce, of(AppleAccountError::rejected("")), F::appleRejected},
        {"nonce 500", Stage::nonce, of(AppleAccountError::server(500)), F::loginFailed},
        {"nonce conflict", Stage::nonce, of(AppleAccountError::conflict("x")), F::loginFailed},
        {"URL error", Stage::nonce, of(URLError(URLError::Code::timedOut)), F::offline},
        {"anything else", Stage::login, of(std::runtime_error("odd")), F::loginFailed},
    };
    // All cases share one coordinator, so each run after the first starts from a failed state,
    // which must allow a new sign-in. Each case scripts just the steps it will use up, since a
    // leftover would be served to the next one.
    for (const auto& c : cases) {
        // Assigned for every case, so a refusing store does not carry over to the next row.
        store->failing = c.stage == Stage::save;
        if (c.stage == Stage::nonce) {
            accounts->nonces.thenThrow(c.error());
        } else {
            accounts->nonces.then([] { return std::string("n"); });
            if (c.stage == Stage::authorization) {
                authorizer->authorizations.thenThrow(c.error());
            } else {
                // There is no authorization code here; the login needs the identity token and the
                // nonce.
                authorizer->authorizations.then([] { return AppleAuthorization{"t", std::nullopt}; });
                if (c.stage == Stage::login)
                    flows->logins.thenThrow(c.error());
                else
                    flows->logins.then([] { return credentials("tok"); });
            }
        }
        signIn();
        EXPECT_EQ(coordinator->state(), AppleLoginState::failed(c.expected)) << c.what;
    }
    // Covers the save case too, where the login succeeded but the store refused the credentials.
    EXPECT_TRUE(store->saved.empty());
}

TEST_F(AppleLoginCoordinatorTest, ThisComputersAuthorizerReportsAppleSignInUnavailable) {
    // A second coordinator that uses the real authorizer with the fixture's fakes. It has no
    // observer, so the test reads its state directly.
    AppleLoginCoordinator onLinux(std::make_shared<SystemAppleAuthorizer>(), accounts, flows, store,
                                  queue.executor());
    // Needed although the authorizer will refuse, because the nonce is fetched first; without a
    // script the run would fail earlier and for another reason.
    accounts->nonces.then([] { return std::string("n"); });
    bool done = false;
    Runtime::spawn(
        queue.executor(), [&]() { return onLinux.signIn(); }, [&](std::exception_ptr) { done = true; });
    // The lambdas refer to locals, so the run has to be over before this test returns.
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    EXPECT_EQ(onLinux.state(), AppleLoginState::failed(AppleLoginFailure::appleUnavailable));
    // The refusal must end the run before any account call is made.
    EXPECT_TRUE(flows->calls().empty());
}
