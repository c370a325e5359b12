// The main of every test binary. Before any test runs, the process is marked as a test process and
// given a private home and XDG folders under a fresh temporary directory, so that nothing a test
// does can reach the real user's files; each test case's name is published in ZENTROVA_CURRENT_TEST.
// The process also carries the test runner's own mark, which programs it starts do not inherit. Once
// the tests have run, the shared pools are stopped and joined, and every process the tests started
// that still runs is ended, before the private folders go; a watchdog outside the process's tree ends
// them and removes the folders when the process is killed or crashes instead.

#include "platform/TestRunnerMark.hpp"
#include "platform/process/ProcessHandle.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TestProcessReaper.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class CurrentTestPublisher : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::string name = std::string(info.test_suite_name()) + "." + info.name();
        ::setenv("ZENTROVA_CURRENT_TEST", name.c_str(), 1);
    }
};

} // namespace

int main(int argc, char** argv) {
    // As the application's main does, before any thread: the instance's signals are read where
    // they are waited for, never taken by a thread by their default action.
    zentrova::platform::QueuedSignals::reserve();
    zentrova::testing::TestEnvironment::installProcessIsolation();
    zentrova::platform::TestRunnerMark::set();
    // First, so that it watches over everything the tests start.
    if (!zentrova::testing::TestProcessReaper::watchFromOutside(zentrova::testing::TestEnvironment::root()))
        std::fprintf(stderr, "test main: no watchdog runs; a kill of this process would leave what its tests "
                             "started running\n");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CurrentTestPublisher);
    const int status = RUN_ALL_TESTS();
    // A task a test left on the pools (a service's last log line, say) would otherwise still run while
    // the private folders are removed at exit, and make them again.
    zentrova::platform::Runtime::shutdown();
    // Whatever a test left running (a daemon its application started before the test failed, say)
    // would go on in the private folders once they are removed, and make them again.
    for (const auto& left :
         zentrova::testing::TestProcessReaper::endProcessesNaming(zentrova::testing::TestEnvironment::root()))
        std::fprintf(stderr, "test main: ended process %d (%s), which the tests left running%s\n",
                     static_cast<int>(left.pid), left.command.c_str(),
                     left.gone ? "" : "; it has not ended yet");
    return status;
}
