// The application's graph: what it builds once reaches every service that uses it, and the mode of
// the process is the graph's, not one each part detects.

#include "app/AppMain/ApplicationGraph.hpp"

#include "app/AppMain/SessionWindowFactory.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "domain/Migration/KeychainGuard.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"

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
        EXPECT_EQ(parts.relaySession, graph.relaySession);
        // The probes read the graph's one reading of the process table; the relay's clients record
        // into the ring the graph hands on.
        EXPECT_EQ(parts.processListing, graph.processListing);
        EXPECT_EQ(parts.diagnostics, &graph.diagnostics);
        EXPECT_EQ(&world.model->storeProvider(), &graph.storeProvider);
        EXPECT_EQ(world.model->services(), ProcessServices::testRunnerProcess());

        const auto window = SessionWindowFactory::collaborators(*world.model);
        EXPECT_EQ(window.injector.get(), static_cast<SessionWindowInjecting*>(graph.terminalInjector.get()));
        EXPECT_EQ(window.opener.get(), static_cast<TerminalCommandOpening*>(graph.terminalOpener.get()));
    });
}

TEST(ApplicationGraphTest, TheProcessModeDecidesTheServicesAndTheDependencyProbeAndWhatATestPassesIsKept) {
    for (const bool testRunner : {true, false}) {
        const ApplicationGraph graph({.testRunnerProcess = testRunner, .mainQueue = &ModelWorld::queue()});
        ZentrovaModelParts parts;
        parts.services = testRunner ? ProcessServices{} : ProcessServices::testRunnerProcess();
        auto ownOpener = std::make_shared<TerminalCommandOpener>();
        parts.terminalCommandOpener = ownOpener;
        graph.fillModelParts(parts);
        // A user's process runs every service; a test binary's own process none.
        EXPECT_EQ(parts.services, testRunner ? ProcessServices::testRunnerProcess() : ProcessServices{});
        EXPECT_EQ(parts.dependencyProbe != nullptr, !testRunner) << testRunner;
        EXPECT_TRUE(parts.runtimeChecker);
        EXPECT_EQ(parts.terminalCommandOpener, ownOpener);
        EXPECT_EQ(parts.terminalInjector, graph.terminalInjector);
        // The keychain's wrappers reach the graph's system keychain, whatever the mode (a test
        // process's gate still refuses every item call).
        EXPECT_TRUE(std::dynamic_pointer_cast<platform::SecretServiceKeychainBackend>(graph.keychain));
        EXPECT_EQ(domain::KeychainGuard::processGate().backend(), graph.keychain);
    }
}

// Nothing but the graph builds an injector, a launcher or a relay session for the services: each
// consumer holds the graph's object, so the object's owners are the graph's and its consumers', and
// rise with each consumer that is built.
TEST(ApplicationGraphTest, TheModelTheMirrorAndTheSessionsWindowHoldTheGraphsOneInjectorLauncherAndSession) {
    const ApplicationGraph graph({.testRunnerProcess = true, .mainQueue = &ModelWorld::queue()});
    // Before any consumer the graph holds the injector, and the graph and the injector the launcher.
    const long injectorOwners = graph.terminalInjector.use_count();
    const long openerOwners = graph.terminalOpener.use_count();
    const long sessionOwners = graph.relaySession.use_count();
    const long listingOwners = graph.processListing.use_count();
    EXPECT_EQ(injectorOwners, 1);
    EXPECT_EQ(openerOwners, 2);
    // The graph and its injector's process probe hold the process table's reading.
    EXPECT_EQ(listingOwners, 2);

    struct Owners {
        long injector, opener, session, listing;
    };
    const auto ownersWithModel = [&](bool terminalServices) {
        Owners owners{};
        ModelWorld world(nullptr, *platform::Url::parse("http://127.0.0.1:1"),
                         [&graph, terminalServices](ZentrovaModelParts& parts) {
                             graph.fillModelParts(parts);
                             parts.services.terminalServices = terminalServices;
                         });
        world.onMain([&] {
            EXPECT_EQ(world.model->terminalMirror().peek() != nullptr, terminalServices);
            EXPECT_EQ(world.model->terminalInject().peek() != nullptr, terminalServices);
            owners = {graph.terminalInjector.use_count(), graph.terminalOpener.use_count(),
                      graph.relaySession.use_count(), graph.processListing.use_count()};
            // The sessions window's collaborators hold one more injector and launcher while they
            // live, and the session in their relay clients.
            {
                const auto window = SessionWindowFactory::collaborators(*world.model);
                EXPECT_EQ(graph.terminalInjector.use_count(), owners.injector + 1);
                EXPECT_EQ(graph.terminalOpener.use_count(), owners.opener + 1);
                EXPECT_GT(graph.relaySession.use_count(), owners.session);
                EXPECT_GT(graph.processListing.use_count(), owners.listing);
            }
            EXPECT_EQ(graph.terminalInjector.use_count(), owners.injector);
        });
        return owners;
    };

    // The model's parts hold one of each; its own fall-backs would have built others.
    const Owners model = ownersWithModel(false);
    EXPECT_EQ(model.injector, injectorOwners + 1);
    EXPECT_EQ(model.opener, openerOwners + 1);
    EXPECT_GT(model.session, sessionOwners);
    EXPECT_EQ(model.listing, listingOwners + 1);
    // The terminal mirror, the inject controller and the phone files are built from the same parts.
    const Owners services = ownersWithModel(true);
    EXPECT_GT(services.injector, model.injector);
    EXPECT_GT(services.session, model.session);
    EXPECT_GT(services.listing, model.listing);

    // With the models gone no consumer keeps a copy.
    EXPECT_TRUE(zentrova::testing::eventually(ModelWorld::queue(), [&] {
        return graph.terminalInjector.use_count() == injectorOwners &&
               graph.terminalOpener.use_count() == openerOwners &&
               graph.relaySession.use_count() == sessionOwners &&
               graph.processListing.use_count() == listingOwners;
    }));
}

} // namespace
} // namespace zentrova::app
