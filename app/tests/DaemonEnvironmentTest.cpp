/*
 * Checks two ways of keeping session variables away from the daemon: one returns a cleaned copy of
 * a map, the other removes markers from the environment of the running process, so its test
 * changes state shared by the whole process.
 */
#include "app/Daemon/DaemonEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zentrova::app;

TEST(DaemonEnvironmentTest, SanitizedDropsSessionKeysAndTurnsTheAgentSwitchesOff) {
    DaemonEnvironment::Environment input{{"CODEX_THREAD_ID", "t"},    {"CLAUDECODE", "1"},
                                         {"ZENTROVA_SIDE_CHAT", "1"}, {"ZENTROVA_RECONNECT_SEQ", "4"},
                                         {"TERM", "xterm"},           {"ZENTROVA_BOOT_AGENT", "1"}};
    // ZENTROVA_EXPERIMENTAL is missing from the input yet comes out as "0": the switches are
    // written, not merely changed where present.
    auto out = DaemonEnvironment::sanitized(input);
    EXPECT_EQ(out, (DaemonEnvironment::Environment{
                       {"TERM", "xterm"}, {"ZENTROVA_BOOT_AGENT", "0"}, {"ZENTROVA_EXPERIMENTAL", "0"}}));
    EXPECT_EQ(input.size(), 6u);
    EXPECT_EQ(DaemonEnvironment::sessionScopedKeys().size(), 19u);
    EXPECT_EQ(DaemonEnvironment::inheritedClaudeSessionKeys().size(), 7u);
}

TEST(DaemonEnvironmentTest, ScrubRemovesTheInheritedMarkersInOrder) {
    // The test run may itself have inherited these markers, which would spoil the empty result
    // expected next.
    for (const auto& key : DaemonEnvironment::inheritedClaudeSessionKeys())
        ::unsetenv(key.c_str());
    EXPECT_TRUE(DaemonEnvironment::scrubInheritedClaudeSessionMarkers().empty());
    ::setenv("CLAUDE_PID", "1", 1);
    ::setenv("CLAUDECODE", "1", 1);
    ::setenv("CODEX_THREAD_ID", "kept", 1);
    // The result follows the key list, not the order of setting.
    EXPECT_EQ(DaemonEnvironment::scrubInheritedClaudeSessionMarkers(),
              (std::vector<std::string>{"CLAUDECODE", "CLAUDE_PID"}));
    EXPECT_EQ(std::getenv("CLAUDECODE"), nullptr);
    EXPECT_STREQ(std::getenv("CODEX_THREAD_ID"), "kept");
    ::unsetenv("CODEX_THREAD_ID");
}
