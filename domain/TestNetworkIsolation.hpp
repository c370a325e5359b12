#pragma once
// Decides once per process whether it is a test process and, in one, keeps every network request on
// the loopback address: it is the HTTP layer's request guard from before main on, so every session
// of the process runs `assertAllowed` for each request and each redirect hop, whoever made the
// session; socket clients call `violation` before they connect. Outside a test process it passes
// everything through unchanged.

#include "platform/Url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::domain {

struct TestNetworkIsolation {
    /// "--zentrova-test-isolation": marks a process as a test process.
    static constexpr std::string_view launchArgument = "--zentrova-test-isolation";

    /// True when ZENTROVA_TEST_PROCESS is "1" or the command line holds `launchArgument`. Computed
    /// on first use, fixed for the process's lifetime.
    static bool isTestProcess();
    /// http://127.0.0.1:1, where no server listens.
    static const platform::Url& deadServerURL();

    /// "localhost", "::1", "[::1]" (any case) and 127.a.b.c written without leading zeros.
    static bool isLoopback(const std::optional<std::string>& host);

    /// Nothing outside a test process or for a loopback host; otherwise "TEST NETWORK ISOLATION
    /// ASSERTION [<test>]: blocked non-loopback host <host or <missing>>".
    static std::optional<std::string> violation(const std::optional<platform::Url>& url);
    /// Writes the violation to standard error and stops the process when there is one.
    static void assertAllowed(const std::optional<platform::Url>& url);
    static void assertAllowed(const platform::Url& url);
    /// The override when it is an http(s) URL on a loopback host without credentials, else
    /// `deadServerURL()`.
    static platform::Url testServerURL(const std::optional<std::string>& override);

    /// For tests of the detection itself: the answer for a given environment value and command line.
    static bool detect(const char* testProcessVariable, const std::string& commandLine);
};

} // namespace zentrova::domain
