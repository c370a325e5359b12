// Stopping a computer's daemon, interrupting a turn and changing a dsh session's controls, against
// the scripted computer behind the local relay: a dsh change is adopted only as the computer confirms
// it for the same dsh session.

#include "kit/Localization/KitResources.hpp"
#include "kit/tests/SyncEngineComputerCallsSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

// Runs the engine's daemon stop, turn abort and dsh option calls against a scripted computer and
// checks three things: how the call ended, what reached the computer and what the engine holds
// afterwards. Answers must be scripted before the call that uses them, and the outcome comes back
// as a string whose prefix names the error type. The dsh tests share a fixture that writes the
// session's metadata straight into the engine, so a later read shows whether an answer was
// adopted.
constexpr std::string_view controlsDshNotConfirmed = "dsh 未确认设置，原选择保持不变";

// Two states built here can differ just in dsh id and model, so comparing a whole state with a
// second one pins those two while the version, the offered choices and the effort stay equal.
DshSessionState controlsDshState(const std::string& dshId, const std::string& model) {
    DshSessionState state;
    state.controlVersion = 1;
    state.sessionId = dshId;
    state.models = std::vector<DshSessionState::Choice>{{"m1", "Model one", std::nullopt},
                                                        {"m2", "Model two", std::nullopt}};
    state.model = model;
    state.efforts = std::vector<DshSessionState::Choice>{{"high", "High", std::nullopt}};
    state.effort = "high";
    return state;
}

Json controlsDshAnswer(bool success, std::int64_t version, const std::string& dshId,
                       const std::string& model) {
    auto state = controlsDshState(dshId, model);
    // Overrides the version 1 set by controlsDshState, so (true, 2, "dsh-1", "m2") differs from
    // the accepted answer in its version alone.
    state.controlVersion = version;
    Json encoded;
    to_json(encoded, state);
    return Json{{"success", success}, {"state", encoded}};
}

TEST(SyncEngineComputerCallsControlsIntegrationTest, StoppingTheDaemonRefreshesForTheUserWhateverItAnswers) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    // The engine holds no key for machine-x, so the call ends before anything is sent and the
    // journal stays empty.
    EXPECT_EQ(
        computer.failureOf([&]() -> platform::Async<void> { co_await engine->stopDaemon("machine-x"); }),
        "sync: Machine is unavailable");
    EXPECT_TRUE(computer.calls().empty());

    // A refused stop refreshes nothing.
    computer.script(ComputerCallsRelay::machineId, "stop-daemon", Json::array({Json{{"fail", "not now"}}}));
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        co_await engine->stopDaemon(ComputerCallsRelay::machineId);
    }),
              "realtime: not now");
    // Zero here is the baseline: the machine requests counted at the end of the test can then come
    // only from the stop that succeeded.
    EXPECT_EQ(computer.harness.routes->count("GET /v1/machines"), 0u);

    // A bare string with no success field still ends in "none", so the answer's content does not
    // decide the outcome.
    computer.answer(ComputerCallsRelay::machineId, "stop-daemon", "stopping");
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> {
        co_await engine->stopDaemon(ComputerCallsRelay::machineId);
    }),
              "none");
    EXPECT_EQ(computer.lastParams(), Json::object());
    EXPECT_GE(computer.harness.routes->count("GET /v1/machines"), 1u);
}

TEST(SyncEngineComputerCallsControlsIntegrationTest, AbortSendsTheFixedReasonAndIgnoresTheAnswer) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    // The length is pinned separately because the comparison below has the same constant on both
    // sides and would hold after any edit of the text.
    EXPECT_EQ(SyncCoordinator::abortReason.size(), 225u);
    computer.answer(ComputerCallsRelay::sessionId, "abort", "whatever");
    EXPECT_EQ(computer.failureOf(
                  [&]() -> platform::Async<void> { co_await engine->abort(ComputerCallsRelay::sessionId); }),
              "none");
    EXPECT_EQ(computer.lastParams(), (Json{{"reason", std::string(SyncCoordinator::abortReason)}}));
    EXPECT_EQ(computer.failureOf([&]() -> platform::Async<void> { co_await engine->abort("session-x"); }),
              "sync: Session is unavailable");
}

// Each test starts with session-1 as a dsh session "dsh-1" on model m1, offering m1 and m2. The
// relay member is constructed before the constructor body runs, so the engine is ready when the
// metadata is written.
class SyncEngineDshOptionIntegrationTest : public ::testing::Test {
protected:
    SyncEngineDshOptionIntegrationTest() { setMetadata("dsh", controlsDshState("dsh-1", "m1")); }

    // Replaces the session's whole metadata entry, so a test can call it again midway to change
    // the flavor or to take the dsh state away with nullopt.
    void setMetadata(const std::optional<std::string>& flavor, const std::optional<DshSessionState>& state) {
        computer.harness.onEngine([&](SyncCoordinator& engine) {
            SessionMetadata metadata;
            metadata.flavor = flavor;
            metadata.dshSession = state;
            SyncCoordinatorTestPeer::sessionMetadata(engine).insert_or_assign(ComputerCallsRelay::sessionId,
                                                                              metadata);
        });
    }
    // Uses at(), which throws without an entry; the constructor has already stored one.
    std::optional<DshSessionState> storedState() {
        std::optional<DshSessionState> state;
        computer.harness.onEngine([&](SyncCoordinator& engine) {
            state =
                SyncCoordinatorTestPeer::sessionMetadata(engine).at(ComputerCallsRelay::sessionId).dshSession;
        });
        return state;
    }
    // Returns how the call ended. The confirmed state is assigned only when the call returns
    // normally, so a refusal leaves its earlier value.
    std::string set(const std::string& kind, const std::string& value) {
        auto engine = computer.engine;
        return computer.failureOf([&]() -> platform::Async<void> {
            confirmed = co_await engine->setDshOption(ComputerCallsRelay::sessionId, kind, value);
        });
    }

    ComputerCallsRelay computer;
    std::optional<DshSessionState> confirmed;
};

TEST_F(SyncEngineDshOptionIntegrationTest, ChoicesTheSessionDoesNotOfferAreRefusedWithoutACall) {
    EXPECT_EQ(set("model", "m9"), "sync: Session is unavailable");
    // The value m1 is a valid model, so the refusal comes from the kind.
    EXPECT_EQ(set("color", "m1"), "sync: Session is unavailable");
    // The state still offers m2; only the flavor has changed.
    setMetadata("codex", controlsDshState("dsh-1", "m1"));
    EXPECT_EQ(set("model", "m2"), "sync: Session is unavailable");
    // With no dsh state there is no list to check the choice against.
    setMetadata("dsh", std::nullopt);
    EXPECT_EQ(set("model", "m2"), "sync: Session is unavailable");
    EXPECT_TRUE(computer.calls().empty());
}

TEST_F(SyncEngineDshOptionIntegrationTest, OnlyAConfirmationOfTheSameDshSessionAndChoiceIsAdopted) {
    const std::string fixed = "dsh: " + KitResources::tr(controlsDshNotConfirmed);
    struct Case {
        const char* name;
        Json answer;
        std::string failure;
    };
    // The engine asked for m2 on dsh-1, and the first three answers each miss one part of that:
    // the model, the version or the dsh id. An error text is shown unless it is empty, and a
    // missing success field is a decoding failure even though the state beside it is the right
    // one.
    const std::vector<Case> refused = {
        {"another selection", controlsDshAnswer(true, 1, "dsh-1", "m1"), fixed},
        {"control version 2", controlsDshAnswer(true, 2, "dsh-1", "m2"), fixed},
        {"another dsh session", controlsDshAnswer(true, 1, "dsh-2", "m2"), fixed},
        {"success without state", Json{{"success", true}}, fixed},
        {"the computer's text", Json{{"success", false}, {"error", "model is busy"}}, "dsh: model is busy"},
        {"an empty text", Json{{"success", false}, {"error", ""}}, fixed},
        {"no success", Json{{"state", controlsDshAnswer(true, 1, "dsh-1", "m2")["state"]}}, "decoding"},
    };
    // No reset is needed between cases, as the stored state is checked to be back at m1 after
    // each.
    for (const auto& c : refused) {
        computer.answer(ComputerCallsRelay::sessionId, "dsh-set-option", c.answer);
        EXPECT_EQ(set("model", "m2"), c.failure) << c.name;
        EXPECT_EQ(storedState(), controlsDshState("dsh-1", "m1")) << c.name;
    }
    EXPECT_EQ(computer.lastParams(), (Json{{"kind", "model"}, {"value", "m2"}}));
    EXPECT_EQ(KitResources::tr(domain::ZVLanguage::en, controlsDshNotConfirmed),
              "dsh did not confirm the setting; the previous choice stays.");

    // A call the computer refuses keeps the transport's error instead of the fixed dsh text.
    computer.script(ComputerCallsRelay::sessionId, "dsh-set-option",
                    Json::array({Json{{"fail", "no dsh here"}}}));
    EXPECT_EQ(set("model", "m2"), "realtime: no dsh here");

    computer.answer(ComputerCallsRelay::sessionId, "dsh-set-option",
                    controlsDshAnswer(true, 1, "dsh-1", "m2"));
    EXPECT_EQ(set("model", "m2"), "none");
    // The returned state and the stored one must agree, both now on m2.
    EXPECT_EQ(confirmed, controlsDshState("dsh-1", "m2"));
    EXPECT_EQ(storedState(), controlsDshState("dsh-1", "m2"));
}

TEST_F(SyncEngineDshOptionIntegrationTest, AnAnswerForADshSessionReplacedMeanwhileIsNotAdopted) {
    // The delay keeps the call open long enough to swap the metadata, and 300 ms stays below the
    // relay's call deadline of 1500 ms.
    computer.script(
        ComputerCallsRelay::sessionId, "dsh-set-option",
        Json::array({Json{{"delayMs", 300}, {"answer", controlsDshAnswer(true, 1, "dsh-1", "m2")}}}));
    auto engine = computer.engine;
    std::string failure = "pending";
    // Started without waiting for its end, since the swap has to happen while the call is in
    // flight.
    auto task = computer.harness.begin([&]() -> platform::Async<void> {
        try {
            co_await engine->setDshOption(ComputerCallsRelay::sessionId, "model", "m2");
            failure = "none";
        } catch (...) {
            failure = computerCallFailure(std::current_exception());
        }
    });
    // Once the journal shows the call, the choice has been checked and sent under dsh-1. Draining
    // the queue while polling lets the engine's coroutine move on.
    ASSERT_TRUE(zentrova::testing::eventually([&] { return !computer.calls().empty(); },
                                              zentrova::testing::eventuallyTimeout,
                                              [&] { computer.harness.queue.drain(); }));
    // The new session also offers m2 and stands on m1, so the dsh id is what sets it apart from
    // the answer's session.
    setMetadata("dsh", controlsDshState("dsh-new", "m1"));
    ASSERT_TRUE(zentrova::testing::eventually([&] { return failure != "pending"; },
                                              zentrova::testing::eventuallyTimeout,
                                              [&] { computer.harness.queue.drain(); }));
    EXPECT_EQ(failure, "dsh: " + KitResources::tr(controlsDshNotConfirmed));
    // The same answer is adopted while dsh-1 is current; here the new session's state must survive
    // untouched.
    EXPECT_EQ(storedState(), controlsDshState("dsh-new", "m1"));
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
