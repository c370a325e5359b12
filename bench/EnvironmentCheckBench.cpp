// The environment verdict with its diagnostic text over all nineteen agents (the window recomputes it
// per section and every 2 s), against its anchor: the same item values built one after another
// without any rule. Medians of five rounds; the figure is the ratio of the two.

#include "app/Localization/AppResources.hpp"
#include "app/System/EnvironmentCheck.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace zentrova;
using namespace zentrova::app;

constexpr int rounds = 5;
// One call is averaged over many, which spreads the cost of the clock reads: 2000 calls in 50 ms
// come to 25 us each.
constexpr int iterations = 2000;

double microsecondsPerCall(const std::function<std::size_t()>& work) {
    std::size_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i)
        sink += work();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Testing the sum makes the results of the calls count for something, so the compiler cannot
    // simply drop the work. The blank line appears only when the sum is 0.
    if (sink == 0)
        std::puts("");
    return std::chrono::duration<double, std::micro>(elapsed).count() / iterations;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Builds one fixed input that mixes good and bad states, so the check meets failed, optional and
// available items in the same call.
EnvironmentCheckInput input() {
    EnvironmentCheckInput in;
    in.systemVersion = "Debian GNU/Linux 12 (bookworm) · 6.1.0-18-amd64";
    in.fullDiskAccess = PermissionState::notNeeded;
    in.accessibility = PermissionState::notNeeded;
    in.notifications = PermissionState::optional;
    in.loginItem = LoginItemStatus::disabled();
    in.daemonState = DaemonState::failed("port 4000 in use");
    in.credentialsExist = true;
    in.bundledRuntime = EnvironmentCheckInput::RuntimeVersions{"1.2.7", "22.15.0"};
    // Has a leading v and a lower minor version than the bundled runtime's 22.15.0 above.
    in.dshNodeVersionOutput = "v22.14.0";
    in.appVersion = "0.1.0";
    in.dependencies.pelto = InstallationState::available("1.2.7");
    in.dependencies.git = InstallationState::available("2.39");
    in.dependencies.commandLineTools = InstallationState::upgradeRequired("1");
    int n = 0;
    for (AgentCLI agent : AgentCLIs::all()) {
        // The states rotate in the order of the agent list. For nineteen agents, positions 0, 3,
        // up to 18 give seven with a missing login, then six that need an upgrade and six
        // available.
        const InstallationState state = n % 3 == 0   ? InstallationState::loginMissing()
                                        : n % 3 == 1 ? InstallationState::upgradeRequired("0.9")
                                                     : InstallationState::available("1.0");
        ++n;
        // Six agents have a field of their own in the dependencies; the rest go into the map keyed
        // by agent. An agent that gains its own field needs a case here, or its state still lands
        // in the map.
        switch (agent) {
        case AgentCLI::claude:
            in.dependencies.claude = state;
            break;
        case AgentCLI::codex:
            in.dependencies.codex = state;
            break;
        case AgentCLI::dsh:
            in.dependencies.dsh = state;
            break;
        case AgentCLI::opencode:
            in.dependencies.opencode = state;
            break;
        case AgentCLI::hermes:
            in.dependencies.hermes = state;
            break;
        case AgentCLI::openclaw:
            in.dependencies.openclaw = state;
            break;
        default:
            in.dependencies.others[agent] = state;
            break;
        }
    }
    return in;
}

/// The anchor: the items and details the rules give for `in`, copied into a verdict and its text
/// joined, without deciding anything.
std::size_t anchor(const EnvironmentHealth& expected) {
    // Rebuilds the verdict item by item from the finished one, so the anchor pays for the same
    // strings, the calls to tr and the vector growth, but not for the decisions.
    EnvironmentHealth health;
    for (const auto& item : expected.needsAction)
        health.needsAction.push_back(
            {item.id, AppResources::tr(item.title), AppResources::tr(item.detail), item.button, item.note});
    for (const auto& item : expected.optional)
        health.optional.push_back(
            {item.id, AppResources::tr(item.title), AppResources::tr(item.detail), item.button, item.note});
    health.details = expected.details;
    std::string text;
    for (const auto& item : health.needsAction)
        text += item.title + " — " + item.detail + "\n";
    for (const auto& item : health.optional)
        text += item.title + " — " + item.detail + "\n";
    // Only the advice lines of the details are joined into the text, though the details are copied
    // whole above.
    for (const auto& line : health.details.advice)
        text += line + "\n";
    // Returning the length gives the timing loop a value to add up, as the size of the diagnostic
    // text does for the real check.
    return text.size();
}

} // namespace

int main() {
    const auto in = input();
    // Taken once, so every call judges the same instant and the clock read stays out of the
    // figures.
    const auto now = std::chrono::system_clock::now();
    // Computed before the rounds, because the anchor needs a finished verdict to copy and must not
    // pay for making it.
    const auto expected = EnvironmentCheck::health(in, now);
    std::vector<double> checks, anchors;
    for (int r = 0; r < rounds; ++r) {
        checks.push_back(
            microsecondsPerCall([&] { return EnvironmentCheck::health(in, now).diagnosticText().size(); }));
        // Runs right after the check in the same round, so a slow spell of the machine tends to
        // touch both figures.
        anchors.push_back(microsecondsPerCall([&] { return anchor(expected); }));
    }
    const double check = median(checks);
    const double base = median(anchors);
    std::printf("environment check with diagnostic text, 19 agents: %.2f us per call (limit 100 us)\n",
                check);
    std::printf("anchor, the same item values without rules:       %.2f us per call\n", base);
    std::printf("ratio: %.2f\n", check / base);
    // Only the absolute limit decides the exit status: a median of 100 us or more returns 1,
    // whatever the ratio is.
    return check < 100.0 ? 0 : 1;
}
