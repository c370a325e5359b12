/*
 * Exercises the guard that keeps test processes on the local machine. It covers which hosts count
 * as loopback, how a test process is detected, the text reported for a blocked host, the
 * replacement of unsuitable server URLs, and the process ending on a forbidden request.
 */
#include "domain/TestNetworkIsolation.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zentrova::domain;
using zentrova::platform::Url;

TEST(TestNetworkIsolationTest, LoopbackHostTable) {
    struct Case {
        std::optional<std::string> host;
        bool loopback;
    };
    // Names match in any letter case, but numeric hosts must have exactly four plain decimal parts
    // starting with 127. A leading zero, a part of 256, an empty part or a trailing dot is
    // refused, as is the long spelling of the IPv6 loopback.
    const Case cases[] = {
        {"LOCALHOST", true},    {"127.0.0.1", true},   {"127.255.0.9", true},      {"::1", true},
        {"[::1]", true},        {"127.0.0.01", false}, {"127.0.0.256", false},     {"127.0.0", false},
        {"127.0.0.1.5", false}, {"10.0.0.1", false},   {"0:0:0:0:0:0:0:1", false}, {std::nullopt, false},
        {"127..0.1", false},    {"127.0.0.-1", false}, {"127.0.0.1.", false},      {"LocalHost", true},
        {"127", false},         {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TestNetworkIsolation::isLoopback(c.host), c.loopback) << c.host.value_or("<none>");
}

TEST(TestNetworkIsolationTest, DetectionFromEnvironmentAndArgument) {
    using namespace std::string_literals;
    EXPECT_TRUE(TestNetworkIsolation::detect("1", ""));
    // The arguments form one string with a NUL after each. The s suffix keeps those NULs; a plain
    // literal would be cut at the first one.
    EXPECT_FALSE(TestNetworkIsolation::detect("0", "zentrova\0--version\0"s));
    EXPECT_TRUE(TestNetworkIsolation::detect(nullptr, "zentrova\0--zentrova-test-isolation\0"s));
    // The argument must match as a whole, so a longer one with the same beginning does not count.
    EXPECT_FALSE(TestNetworkIsolation::detect(nullptr, "zentrova\0--zentrova-test-isolation-x\0"s));
    EXPECT_TRUE(TestNetworkIsolation::isTestProcess()); // the test main marks the process
}

TEST(TestNetworkIsolationTest, ViolationTextNamesTheTestAndTheHost) {
    ::setenv("ZENTROVA_CURRENT_TEST", "Suite.case", 1);
    EXPECT_EQ(TestNetworkIsolation::violation(std::nullopt),
              "TEST NETWORK ISOLATION ASSERTION [Suite.case]: blocked non-loopback host <missing>");
    EXPECT_EQ(TestNetworkIsolation::violation(Url::parse("https://relay.invalid/v1")),
              "TEST NETWORK ISOLATION ASSERTION [Suite.case]: blocked non-loopback host relay.invalid");
    EXPECT_EQ(TestNetworkIsolation::violation(Url::parse("http://127.0.0.1:8080/x")), std::nullopt);
    EXPECT_EQ(TestNetworkIsolation::violation(Url::parse("http://[::1]:8080/x")), std::nullopt);
}

TEST(TestNetworkIsolationTest, TestServerURLKeepsOnlyLoopbackHttpWithoutCredentials) {
    auto dead = TestNetworkIsolation::deadServerURL().string();
    EXPECT_EQ(dead, "http://127.0.0.1:1");
    EXPECT_EQ(TestNetworkIsolation::testServerURL("https://localhost:8443").string(),
              "https://localhost:8443");
    // A user name alone is enough for refusal, even on a loopback host. Refused input yields the
    // dead URL, not an error.
    EXPECT_EQ(TestNetworkIsolation::testServerURL("http://user@127.0.0.1:80").string(), dead);
    EXPECT_EQ(TestNetworkIsolation::testServerURL("http://u:p@127.0.0.1:80").string(), dead);
    EXPECT_EQ(TestNetworkIsolation::testServerURL("ftp://127.0.0.1/").string(), dead);
    EXPECT_EQ(TestNetworkIsolation::testServerURL("https://relay.invalid").string(), dead);
    EXPECT_EQ(TestNetworkIsolation::testServerURL(std::nullopt).string(), dead);
    EXPECT_EQ(TestNetworkIsolation::testServerURL("not a url").string(), dead);
}

TEST(TestNetworkIsolationTest, NonLoopbackRequestStopsTheProcess) {
    // The death test runs the call in a child process, so the test program itself survives; the
    // message is matched against the child's error output.
    EXPECT_DEATH(TestNetworkIsolation::assertAllowed(Url::parse("https://relay.invalid/")),
                 "blocked non-loopback host relay.invalid");
}
