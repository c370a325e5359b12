/*
 * Checks how a list of computers, the probe results keyed by computer id and an optional saved id
 * are turned into one screen state, a chosen host id and the list of hosts to offer. Small
 * builders make the computers and probes, and a table runs them through resolve and compares the
 * whole resolution. A second test covers the step before that, which computers are probed or
 * called over RPC, and the facts that resolve can draw from a probe.
 */
#include "zent/ZentHostResolver.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using namespace zentrova::zent;

namespace {

using ScreenCase = ZentScreenState;

// installed has three values: unset means unknown, and only an explicit false marks the agent as
// missing. With publishes set, the computer carries a machine state of its own.
ZentComputer zentResolverComputer(std::string id, bool online, std::optional<bool> installed = std::nullopt,
                                  bool publishes = false) {
    ZentComputer c{id, "Mac " + id, online, installed, std::nullopt};
    if (publishes)
        c.zent = ZentMachineState{};
    return c;
}

// The default assistant is placed last, behind one with a different session, so code that took the
// first entry would return "not-default". Without capableDaemon the capabilities stay unset, which
// a healthy host shows as DaemonOutdated.
ZentProbe zentResolverStatus(ZentState state, bool enabled = true, bool capableDaemon = true) {
    ZentStatus status;
    status.state = state;
    status.enabled = enabled;
    status.hermes.version = "0.21.0";
    status.hermes.requiredVersion = "0.22.9";
    if (capableDaemon)
        status.capabilities = ZentStatus::Capabilities{true};
    ZentAssistantSummary side;
    side.id = "work";
    side.mainSessionId = "not-default";
    ZentAssistantSummary main = ZentAssistantSummary::defaultAssistant(std::nullopt, "main-1");
    status.assistants = {side, main};
    return {status};
}

// A probe that holds a machine state instead of a full status. It names no required version, so an
// Outdated screen made from it shows 0.22.2 and not the 0.22.9 of zentResolverStatus.
ZentProbe zentResolverMachine(ZentState state) {
    ZentMachineState machine;
    machine.state = state;
    machine.hermesVersion = "0.20.1";
    return {machine};
}

const ZentProbe zentUnreachable{ZentProbe::Unreachable{}};

ZentHostRef zentRef(const std::string& id) {
    return {id, "Mac " + id};
}

// The details expected on a Ready screen for a probe from zentResolverStatus; pass std::nullopt
// when no default assistant is left to supply a session.
ZentHostInfo zentReadyInfo(std::optional<std::string> mainSession = "main-1") {
    return {ZentAvatarWireState::idle, std::move(mainSession), {}, false};
}

} // namespace

TEST(ZentHostResolverTest, ResolvesEveryScreenFromComputersProbesAndTheSavedHost) {
    using P = ZentHostResolver::Probes;
    const auto a = zentResolverComputer("a", true);
    const auto b = zentResolverComputer("b", true);
    const auto off = zentResolverComputer("off", false);
    // The last value repeats the enabled flag of the probe, not whether the computer is online.
    const ZentHostChoice aOn{"a", "Mac a", true};
    const ZentHostChoice bOff{"b", "Mac b", false};
    // saved is unset when no host was chosen before. expected holds the screen, then the chosen
    // id, then the hosts on offer; the id stays unset when no single host was settled on.
    struct Case {
        const char* label;
        std::vector<ZentComputer> computers;
        P probes;
        std::optional<std::string> saved;
        ZentResolution expected;
    };
    // A saved id that is in the list decides the screen, even when that host is offline and
    // another is healthy; an id not in the list counts as none. With none saved, one enabled host
    // beats a disabled one, while two equal hosts lead to ChooseHost. With no usable host, an
    // unprobed target keeps the screen at Loading; otherwise tooOld beats unavailable, and both
    // unavailable and notInstalled beat unsupportedPlatform. A host that is tooOld is reported so
    // even if its daemon is old too, and it is not offered.
    const Case cases[] = {
        {"no computers", {}, {}, "a", {{ScreenCase::NoComputer{}}, std::nullopt, {}}},
        {"saved offline",
         {off, a},
         {{"a", zentResolverStatus(ZentState::healthy)}},
         "off",
         {{ScreenCase::HostOffline{zentRef("off")}}, "off", {aOn}}},
        {"saved not probed", {a}, {}, "a", {{ScreenCase::Loading{}}, "a", {}}},
        {"saved unreachable",
         {a},
         {{"a", zentUnreachable}},
         "a",
         {{ScreenCase::HostOffline{zentRef("a")}}, "a", {}}},
        {"saved disabled offers the others",
         {a, b},
         {{"a", zentResolverStatus(ZentState::disabled, false)},
          {"b", zentResolverStatus(ZentState::disabled, false)}},
         "a",
         {{ScreenCase::Disabled{zentRef("a"), {bOff}}}, "a", {{"a", "Mac a", false}, bOff}}},
        {"saved old daemon",
         {a},
         {{"a", zentResolverStatus(ZentState::healthy, true, false)}},
         "a",
         {{ScreenCase::DaemonOutdated{zentRef("a")}}, "a", {aOn}}},
        {"saved too old with old daemon",
         {a},
         {{"a", zentResolverStatus(ZentState::tooOld, true, false)}},
         "a",
         {{ScreenCase::Outdated{"0.21.0", "0.22.9"}}, "a", {}}},
        {"unknown saved id is ignored",
         {a},
         {{"a", zentResolverStatus(ZentState::healthy)}},
         "zz",
         {{ScreenCase::Ready{zentRef("a"), zentReadyInfo()}}, "a", {aOn}}},
        {"enabled host wins",
         {a, b},
         {{"a", zentResolverStatus(ZentState::healthy)},
          {"b", zentResolverStatus(ZentState::disabled, false)}},
         std::nullopt,
         {{ScreenCase::Ready{zentRef("a"), zentReadyInfo()}}, "a", {aOn, bOff}}},
        {"two disabled: choose",
         {a, b},
         {{"a", zentResolverStatus(ZentState::disabled, false)},
          {"b", zentResolverStatus(ZentState::disabled, false)}},
         std::nullopt,
         {{ScreenCase::ChooseHost{{{"a", "Mac a", false}, bOff}}},
          std::nullopt,
          {{"a", "Mac a", false}, bOff}}},
        {"two enabled: choose",
         {a, b},
         {{"a", zentResolverStatus(ZentState::asleep)}, {"b", zentResolverStatus(ZentState::starting)}},
         std::nullopt,
         {{ScreenCase::ChooseHost{{aOn, {"b", "Mac b", true}}}}, std::nullopt, {aOn, {"b", "Mac b", true}}}},
        {"one disabled",
         {a},
         {{"a", zentResolverStatus(ZentState::disabled, false)}},
         std::nullopt,
         {{ScreenCase::Disabled{zentRef("a"), {}}}, "a", {{"a", "Mac a", false}}}},
        {"all offline", {off}, {}, std::nullopt, {{ScreenCase::ComputersOffline{}}, std::nullopt, {}}},
        {"agent missing everywhere",
         {zentResolverComputer("n", true, false)},
         {},
         std::nullopt,
         {{ScreenCase::NotInstalled{}}, std::nullopt, {}}},
        {"target not probed",
         {a, b},
         {{"a", zentResolverStatus(ZentState::notInstalled)}},
         std::nullopt,
         {{ScreenCase::Loading{}}, std::nullopt, {}}},
        {"all unreachable",
         {a, b},
         {{"a", zentUnreachable}, {"b", zentUnreachable}},
         std::nullopt,
         {{ScreenCase::NotInstalled{}}, std::nullopt, {}}},
        {"too old wins over unavailable",
         {a, b},
         {{"a", zentResolverStatus(ZentState::unavailable)}, {"b", zentResolverMachine(ZentState::tooOld)}},
         std::nullopt,
         {{ScreenCase::Outdated{"0.20.1", "0.22.2"}}, std::nullopt, {}}},
        {"unavailable",
         {a, b},
         {{"a", zentResolverStatus(ZentState::unsupportedPlatform)},
          {"b", zentResolverStatus(ZentState::unavailable)}},
         std::nullopt,
         {{ScreenCase::Unavailable{}}, std::nullopt, {}}},
        {"unsupported everywhere",
         {a},
         {{"a", zentResolverStatus(ZentState::unsupportedPlatform)}},
         std::nullopt,
         {{ScreenCase::UnsupportedPlatform{}}, std::nullopt, {}}},
        {"not installed beside unsupported",
         {a, b},
         {{"a", zentResolverStatus(ZentState::unsupportedPlatform)},
          {"b", zentResolverStatus(ZentState::notInstalled)}},
         std::nullopt,
         {{ScreenCase::NotInstalled{}}, std::nullopt, {}}},
    };
    for (const auto& c : cases) {
        auto got = ZentHostResolver::resolve(c.computers, c.probes, c.saved);
        // The variant indexes in the message show which screen came out and which was wanted.
        EXPECT_EQ(got, c.expected) << c.label << ": case " << got.state.value.index() << " want "
                                   << c.expected.state.value.index();
    }
}

TEST(ZentHostResolverTest, ProbeAndRpcTargetsAndFacts) {
    // a publishes its state and has installed unset: it is probed but not called over RPC, even
    // when saved. b is known to be installed and publishes nothing, so it is in both lists.
    const auto a = zentResolverComputer("a", true, std::nullopt, true);
    const auto b = zentResolverComputer("b", true, true);
    const auto missing = zentResolverComputer("m", true, false);
    const auto off = zentResolverComputer("off", false);
    const std::vector<ZentComputer> all{a, b, missing, off};
    using V = std::vector<std::string>;
    EXPECT_EQ(ZentHostResolver::probeTargets(all, std::nullopt), (V{"a", "b"}));
    EXPECT_EQ(ZentHostResolver::probeTargets(all, "nowhere"), (V{"a", "b"}));
    // A saved host that is offline yields no targets; the others are not probed in its place.
    EXPECT_EQ(ZentHostResolver::probeTargets(all, "off"), V{});
    // Saving a host overrides the explicit false in installed that keeps it out of the default
    // list.
    EXPECT_EQ(ZentHostResolver::probeTargets(all, "m"), V{"m"});
    EXPECT_EQ(ZentHostResolver::rpcTargets(all, std::nullopt), V{"b"});
    EXPECT_EQ(ZentHostResolver::rpcTargets(all, "b"), V{"b"});
    EXPECT_EQ(ZentHostResolver::rpcTargets(all, "a"), V{});

    auto status = zentResolverStatus(ZentState::healthy);
    EXPECT_EQ(status.facts()->mainSessionId, "main-1");
    // Removes the default assistant, which the builder put last. The remaining one has a session,
    // but it must not stand in for the main session.
    std::get<ZentStatus>(status.value).assistants.pop_back();
    EXPECT_EQ(status.facts()->mainSessionId, std::nullopt);
    // A missing main session does not block the host: the screen is still Ready, with the session
    // unset.
    EXPECT_EQ(
        ZentHostResolver::resolve({zentResolverComputer("a", true)}, {{"a", status}}, std::nullopt).state,
        (ScreenCase{ScreenCase::Ready{zentRef("a"), zentReadyInfo(std::nullopt)}}));
    // Unlike a status without capabilities, a machine state does not ask for a daemon update.
    EXPECT_FALSE(zentResolverMachine(ZentState::healthy).facts()->needsDaemonUpdate);
    EXPECT_EQ(zentUnreachable.facts(), std::nullopt);
    EXPECT_EQ((ScreenCase{ScreenCase::Asleep{zentRef("a")}}).host(), zentRef("a"));
    EXPECT_EQ((ScreenCase{ScreenCase::Loading{}}).host(), std::nullopt);
}
