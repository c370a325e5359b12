// A computer's agent tools through the engine, against the scripted computer behind the local relay:
// models and readiness feed their stores, the setup guide comes back as read, and an install step
// always answers, with the phone's own codes when the computer cannot.

#include "kit/Agents/AgentInstallRequest.hpp"
#include "kit/Agents/AgentModelStore.hpp"
#include "kit/Agents/AgentReadinessStore.hpp"
#include "kit/Agents/AgentSetupGuide.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/tests/SyncEngineComputerCallsSupport.hpp"
#include "platform/DefaultsStore.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

// One launch-ready agent. The readiness test sends this same report twice, so the first refresh
// has something to store and the second finds nothing new.
const Json agentCallsReadiness = Json::parse(
    R"({"version":1,"observedAt":5,"cached":false,"ttlMs":1000,"agents":[{"id":"claude","name":"Claude Code","installed":true,"status":"ready","launchReady":true}]})");

// Keeps the order of the computer's journal and any repeats, so comparing the result with a full
// list checks which calls were made, how many and in what sequence.
std::vector<std::string> agentCallsMethods(const ComputerCallsRelay& computer) {
    std::vector<std::string> methods;
    for (const auto& call : computer.calls())
        methods.push_back(call["method"].get<std::string>());
    return methods;
}

// Works on a copy, so the journal entry keeps its `meta` and `_submissionId`. With those two
// removed, a call can be compared exactly with the parameters the engine was asked to send.
Json agentCallsParams(const Json& call) {
    Json params = call["params"];
    params.erase("meta");
    params.erase("_submissionId");
    return params;
}

// Walks one store through an unknown machine, a good report, two answers of the wrong shape and a
// failed call. Only the good report may count as a change, and its models must still be there at
// the end.
TEST(SyncEngineAgentCallsIntegrationTest, ModelsFeedTheStoreOnlyFromAReport) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    platform::InMemoryDefaultsStore defaults;
    AgentModelStore store(defaults);
    const auto refresh = [&](const std::string& machine) {
        // Starts as true so that the false results expected below can only come from the engine's
        // own return value.
        bool changed = true;
        computer.run([&]() -> platform::Async<void> {
            changed = co_await engine->refreshAgentModels(machine, store);
        });
        return changed;
    };
    // No key was set up for this machine, so the refresh ends in false before anything is sent,
    // which the empty journal confirms.
    EXPECT_FALSE(refresh("machine-x"));
    EXPECT_TRUE(computer.calls().empty());
    computer.answer(ComputerCallsRelay::machineId, "list-agent-models",
                    Json::parse(R"({"codex":[{"id":"gpt-5","name":"GPT-5"}]})"));
    EXPECT_TRUE(refresh(ComputerCallsRelay::machineId));
    EXPECT_EQ(computer.lastParams(), Json::object());
    ASSERT_TRUE(store.models("codex"));
    EXPECT_EQ(store.models("codex")->at(0).id, "gpt-5");
    // Both answers are valid JSON but not an object of model lists: one is an array of numbers,
    // the other a bare string. Each must come back as "not changed".
    for (const Json& answer : {Json::array({1, 2}), Json("models")}) {
        computer.answer(ComputerCallsRelay::machineId, "list-agent-models", answer);
        EXPECT_FALSE(refresh(ComputerCallsRelay::machineId)) << answer.dump();
    }
    // Here the call itself fails. The caller sees the same false as for an unusable answer.
    computer.script(ComputerCallsRelay::machineId, "list-agent-models",
                    Json::array({Json{{"fail", "gone"}}}));
    EXPECT_FALSE(refresh(ComputerCallsRelay::machineId));
    // The two wrong answers and the failure left the earlier report in place, so gpt-5 is still
    // the first model.
    EXPECT_EQ(store.models("codex")->at(0).id, "gpt-5");
}

// A forced refresh makes two calls, and the failure of the first must not stop the second. An
// unforced refresh makes the readiness call alone.
TEST(SyncEngineAgentCallsIntegrationTest, ForcedReadinessStillAsksWithForceAfterAFailedAvailabilityRefresh) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    platform::InMemoryDefaultsStore defaults;
    AgentReadinessStore store(defaults);
    const auto refresh = [&](const std::string& machine, bool force) {
        bool changed = true;
        computer.run([&]() -> platform::Async<void> {
            changed = co_await engine->refreshAgentReadiness(machine, force, store);
        });
        return changed;
    };
    EXPECT_FALSE(refresh("machine-x", true));
    EXPECT_TRUE(computer.calls().empty());

    // Only the availability call is scripted to fail; the readiness call gets a proper report, so
    // a true result proves the engine carried on past the failure.
    computer.script(ComputerCallsRelay::machineId, "refresh-agent-availability",
                    Json::array({Json{{"fail", "RPC Method Not Found: refresh-agent-availability"}}}));
    computer.answer(ComputerCallsRelay::machineId, "agent-readiness", agentCallsReadiness);
    EXPECT_TRUE(refresh(ComputerCallsRelay::machineId, true));
    EXPECT_EQ(agentCallsMethods(computer),
              (std::vector<std::string>{"refresh-agent-availability", "agent-readiness"}));
    // The force flag travels with the second call only; the availability call carries no
    // parameters of its own.
    EXPECT_EQ(agentCallsParams(computer.calls()[0]), Json::object());
    EXPECT_EQ(computer.lastParams(), (Json{{"force", true}}));
    ASSERT_TRUE(store.report(ComputerCallsRelay::machineId));
    EXPECT_EQ(store.report(ComputerCallsRelay::machineId)->agents.at(0).id, "claude");

    // Empties the journal so that the next comparison sees one call instead of three. The
    // machine's key and its answer are then set again before the engine calls.
    computer.forget();
    computer.control(
        "POST", "/__rpc/keys",
        Json{{"id", ComputerCallsRelay::machineId}, {"dataKey", computerCallsHex(computer.machineKey)}});
    computer.answer(ComputerCallsRelay::machineId, "agent-readiness", agentCallsReadiness);
    // The same report again changes nothing; an unforced refresh makes only the one call.
    EXPECT_FALSE(refresh(ComputerCallsRelay::machineId, false));
    EXPECT_EQ(agentCallsMethods(computer), (std::vector<std::string>{"agent-readiness"}));
    EXPECT_EQ(computer.lastParams(), Json::object());
    // A plain string is not a readiness report, so the refresh reports no change.
    computer.answer(ComputerCallsRelay::machineId, "agent-readiness", "ready");
    EXPECT_FALSE(refresh(ComputerCallsRelay::machineId, false));
}

TEST(SyncEngineAgentCallsIntegrationTest, TheSetupGuideSendsOnlyTheMembersThatHoldSomething) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    const Json guide = Json::parse(
        R"({"version":1,"observedAt":9,"cached":true,"ttlMs":60000,"notice":"Run these yourself","agents":[{"id":"codex","name":"Codex","ready":false}]})");
    computer.answer(ComputerCallsRelay::machineId, "agent-setup-guide", guide);
    // `params` is what the computer should receive for the given agent and force flag.
    struct Case {
        std::optional<std::string> agent;
        bool force;
        Json params;
    };
    // An empty agent name counts as no agent, and a false flag is left out instead of being sent
    // as false. So an empty string with false sends {}, while "codex" with true sends both
    // members.
    const std::vector<Case> cases = {
        {std::nullopt, false, Json::object()},
        {std::string(), false, Json::object()},
        {std::string("codex"), false, Json{{"agent", "codex"}}},
        {std::nullopt, true, Json{{"force", true}}},
        {std::string("codex"), true, Json{{"agent", "codex"}, {"force", true}}},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a guide from an earlier case cannot satisfy the checks
        // of a later one.
        std::optional<AgentSetupGuideSnapshot> snapshot;
        computer.run([&]() -> platform::Async<void> {
            snapshot = co_await engine->agentSetupGuide(ComputerCallsRelay::machineId, c.agent, c.force);
        });
        EXPECT_EQ(computer.lastParams(), c.params);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->notice, "Run these yourself");
        EXPECT_EQ(snapshot->agents.at(0).id, "codex");
    }
    computer.answer(ComputerCallsRelay::machineId, "agent-setup-guide", Json::array());
    // Starts out holding a value, so the empty result below must have come from the engine turning
    // the array answer into no guide.
    std::optional<AgentSetupGuideSnapshot> snapshot = AgentSetupGuideSnapshot{};
    computer.run([&]() -> platform::Async<void> {
        snapshot = co_await engine->agentSetupGuide(ComputerCallsRelay::machineId, std::nullopt, false);
    });
    EXPECT_EQ(snapshot, std::nullopt);
}

// Provokes four failures in turn and expects each as an ordinary response with `ok` false, its own
// code and a localized message. A refusal written by the computer itself must keep the computer's
// code and text.
TEST(SyncEngineAgentCallsIntegrationTest, InstallAnswersWithThePhonesOwnCodesWhenTheComputerCannot) {
    ComputerCallsRelay computer;
    auto engine = computer.engine;
    AgentInstallRequest request;
    request.action = AgentInstallAction::start;
    request.agent = "codex";
    const auto install = [&](const std::string& machine, const AgentInstallRequest& given) {
        AgentInstallResponse response;
        computer.run(
            [&]() -> platform::Async<void> { response = co_await engine->agentInstall(machine, given); });
        return response;
    };
    // `key` is the Chinese source text, which doubles as the lookup key for the translation;
    // `english` is what that lookup must give in English.
    struct Case {
        const char* name;
        std::string code;
        std::string key;
        std::string english;
    };
    // The order matters: entry i is checked against `answers[i]`, so a new case needs its install
    // call at the same position below.
    const std::vector<Case> own = {
        {"offline", "offline", "这台电脑当前不可用", "This computer is not available right now"},
        {"bad request", "bad-request", "请求无效", "Invalid request"},
        {"unsupported", "unsupported", "这台电脑的 Zentrova 版本过旧，或没有响应。请更新电脑端后重试。",
         "Zentrova on this computer is too old or does not respond. Update it and try again."},
        {"bad response", "bad-response", "电脑返回了无法识别的结果",
         "The computer sent an answer that could not be read"},
    };
    std::vector<AgentInstallResponse> answers;
    answers.push_back(install("machine-x", request));
    AgentInstallRequest unwritable = request;
    // The byte 0xff is not valid UTF-8, so this name cannot be written as JSON. The machine is a
    // known one, which makes the result "bad-request" and not "offline".
    unwritable.agent = "co\xff";
    answers.push_back(install(ComputerCallsRelay::machineId, unwritable));
    // Covers both installs so far: neither the unknown machine nor the unwritable request led to a
    // call.
    EXPECT_TRUE(computer.calls().empty());
    // A computer that does not know the method is reported as "unsupported", the code whose
    // message asks for an update.
    computer.script(ComputerCallsRelay::machineId, "agent-install",
                    Json::array({Json{{"fail", "RPC Method Not Found: agent-install"}}}));
    answers.push_back(install(ComputerCallsRelay::machineId, request));
    EXPECT_EQ(computer.lastParams(), request.encode());
    EXPECT_TRUE(computer.calls().back()["params"].contains("_submissionId"));
    // This object has a status but no `ok`, so it is taken as "bad-response". The loop below also
    // checks that its "running" does not leak into the response's status.
    computer.answer(ComputerCallsRelay::machineId, "agent-install", Json{{"status", "running"}});
    answers.push_back(install(ComputerCallsRelay::machineId, request));
    for (std::size_t i = 0; i < own.size(); ++i) {
        const auto& c = own[i];
        EXPECT_FALSE(answers[i].ok) << c.name;
        EXPECT_EQ(answers[i].error, c.code) << c.name;
        EXPECT_EQ(answers[i].message, KitResources::tr(c.key)) << c.name;
        EXPECT_EQ(answers[i].status, std::nullopt) << c.name;
        EXPECT_EQ(KitResources::tr(domain::ZVLanguage::en, c.key), c.english) << c.name;
        // In Simplified Chinese the key is its own translation.
        EXPECT_EQ(KitResources::tr(domain::ZVLanguage::zhHans, c.key), c.key) << c.name;
    }

    // The computer's own failure passes through as it sent it.
    computer.answer(ComputerCallsRelay::machineId, "agent-install",
                    Json{{"ok", false}, {"error", "node-missing"}, {"message", "Node.js is needed"}});
    auto refused = install(ComputerCallsRelay::machineId, request);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "node-missing");
    EXPECT_EQ(refused.message, "Node.js is needed");
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
