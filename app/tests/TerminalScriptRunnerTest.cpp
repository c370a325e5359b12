#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "app/Inject/Mac/OsaScriptRunner.hpp"
// Compiled here so that the scripted runner the injector tests will use stays buildable.
#include "ScriptedAppleScriptRunner.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

TEST(TerminalScriptRunnerTest, TheProductionRunnerFailsWithoutStartingAnything) {
    OsaScriptRunner runner;
    EXPECT_FALSE(OsaScriptRunner::isAvailable());
    EXPECT_EQ(runner.timeout, std::chrono::seconds(8));
    try {
        runner.run("tell application \"Terminal\" to get name", {"/dev/pts/1"});
        FAIL() << "expected a failure";
    } catch (const TerminalScriptError& error) {
        EXPECT_EQ(error, TerminalScriptError::failed("no osascript"));
    }
}

} // namespace
} // namespace zentrova::app
