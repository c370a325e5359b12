#include "app/Daemon/DaemonControlAuth.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <gtest/gtest.h>

using namespace zentrova;

TEST(DaemonControlIsolationTest, AControlRequestOutsideTheLoopbackTableIsRefused) {
    // "*.localhost" reaches the loopback address through the HTTP transport, but it is not in the
    // loopback table; the refusal stops the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto send = [] {
        auto transport = app::DaemonControlAuth::transport(std::make_shared<platform::SystemHttpSession>());
        platform::MainQueue queue;
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            co_await transport->send(
                platform::HttpRequest(*platform::Url::parse("http://daemon.localhost:9/list"), "POST"));
        });
    };
    EXPECT_DEATH(send(),
                 "TEST NETWORK ISOLATION ASSERTION \\[.*\\]: blocked non-loopback host daemon\\.localhost");
}
