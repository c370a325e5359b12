// The application's graph: what it builds once reaches every service that uses it, and the mode of
// the process is the graph's, not one each part detects.

#include "app/AppMain/ApplicationGraph.hpp"

#include "app/AppMain/SessionWindowFactory.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using testsupport::ModelWorld;

TEST(ApplicationGraphTest, TheModelAndTheSessionsWindowTypeAndReopenThroughTheGraphsOneInjectorAndLauncher) {
    const ApplicationGraph graph({.testRunnerProcess = true, .mainQueue = &ModelWorld::queue()});
    ModelWorld world(nullptr, *platform::Url::parse("http://127.0.0.1:1"),
                     [&graph](ZentrovaModelParts& parts) { graph.fillModelParts(parts); });
    world.onMain([&] {
        const auto& parts = world.model->parts();
        EXPECT_EQ(parts.terminalInjector, graph.terminalInjector);
        EXPECT_EQ(parts.terminalCommandOpener, graph.terminalOpener);
        EXPECT_EQ(parts.mainQueue, &graph.mainQueue);
        // The services whose work outlives a caller keep the graph's (the system's) time; the model's
        // own clock and sleeper stay the test's.
        EXPECT_EQ(parts.systemClock, graph.clock);
        EXPECT_EQ(parts.systemSleeper, graph.sleeper);
        EXPECT_NE(parts.sleeper, graph.sleeper);
        EXPECT_TRUE(world.model->isRunningUnderTests());

        const auto window = SessionWindowFactory::collaborators(*world.model);
        EXPECT_EQ(window.injector.get(), static_cast<SessionWindowInjecting*>(graph.terminalInjector.get()));
        EXPECT_EQ(window.opener.get(), static_cast<TerminalCommandOpening*>(graph.terminalOpener.get()));
    });
}

TEST(ApplicationGraphTest, TheProcessModeDecidesTheDependencyProbeAndWhatATestPassesIsKept) {
    for (const bool testRunner : {true, false}) {
        const ApplicationGraph graph({.testRunnerProcess = testRunner, .mainQueue = &ModelWorld::queue()});
        ZentrovaModelParts parts;
        parts.testRunnerProcess = !testRunner;
        auto ownOpener = std::make_shared<TerminalCommandOpener>();
        parts.terminalCommandOpener = ownOpener;
        graph.fillModelParts(parts);
        EXPECT_EQ(parts.testRunnerProcess, testRunner);
        EXPECT_EQ(parts.dependencyProbe != nullptr, !testRunner) << testRunner;
        EXPECT_TRUE(parts.runtimeChecker);
        EXPECT_EQ(parts.terminalCommandOpener, ownOpener);
        EXPECT_EQ(parts.terminalInjector, graph.terminalInjector);
    }
}

} // namespace
} // namespace zentrova::app
