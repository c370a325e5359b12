// The production socket against the local relay's socket.io server.

#include "DirectTestSupport.hpp"
#include "testing/LocalRelay.hpp"
#include "watchdirect/URLSessionWatchDirectSocket.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrova;
using namespace zentrova::watchdirect;
using namespace zentrova::watchdirect::directtest;

namespace {

// True only for a SocketIOLiteError with code closed. Another exception type, another code or no
// exception at all gives false, so a call that wrongly succeeds fails the check too.
bool failsClosed(const std::function<void()>& rethrow) {
    try {
        rethrow();
    } catch (const SocketIOLiteError& e) {
        return e.code == SocketIOLiteError::Code::closed;
    } catch (...) {
    }
    return false;
}

} // namespace

TEST(URLSessionWatchDirectSocketIntegrationTest, ACloseFromAnotherThreadEndsAWaitingReceive) {
    zentrova::testing::LocalRelay relay;
    platform::MainQueue queue;
    auto socket = std::make_shared<URLSessionWatchDirectSocket>(platform::WebSocketOptions{});
    EXPECT_EQ(socket->options().handshakeTimeout, std::chrono::seconds(8));
    const auto url = *SocketIOLite::engineURL(*platform::Url::parse(relay.baseURL()));

    // Nothing is open yet.
    auto early = start<std::string>(queue, [&] { return socket->receive(); });
    ASSERT_TRUE(queue.runUntil([&] { return early->done; }));
    EXPECT_TRUE(failsClosed([&] { rethrowIfFailed(*early); }));
    auto earlySend = start<void>(queue, [&] { return socket->send("2"); });
    ASSERT_TRUE(queue.runUntil([&] { return earlySend->done; }));
    EXPECT_TRUE(failsClosed([&] { rethrowIfFailed(*earlySend); }));

    // One coroutine does both steps, so the receive starts only after the open has finished.
    auto opened = start<std::string>(queue, [&]() -> platform::Async<std::string> {
        co_await socket->open(url);
        co_return co_await socket->receive(); // the server's open packet
    });
    ASSERT_TRUE(queue.runUntil([&] { return opened->done; }));
    ASSERT_FALSE(opened->error);
    EXPECT_TRUE(opened->value->starts_with("0"));

    // The server says nothing more until it is spoken to: this receive waits until the close.
    auto waiting = start<std::string>(queue, [&] { return socket->receive(); });
    // The predicate is never true, so the queue runs for the full 100 ms. That lets the receive
    // get under way before the test checks that it is still pending.
    queue.runUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_FALSE(waiting->done);
    // The join blocks this thread, which also runs the queue, so close() has to return without the
    // queue turning.
    std::thread([&] { socket->close(); }).join();
    ASSERT_TRUE(queue.runUntil([&] { return waiting->done; }));
    // Only the presence of an error is checked for the interrupted receive. The calls made after
    // the close must report closed exactly.
    EXPECT_TRUE(waiting->error);

    auto later = start<std::string>(queue, [&] { return socket->receive(); });
    ASSERT_TRUE(queue.runUntil([&] { return later->done; }));
    EXPECT_TRUE(failsClosed([&] { rethrowIfFailed(*later); }));
    // A close is final: the same URL that opened before is now refused.
    auto reopened = start<void>(queue, [&] { return socket->open(url); });
    ASSERT_TRUE(queue.runUntil([&] { return reopened->done; }));
    EXPECT_TRUE(failsClosed([&] { rethrowIfFailed(*reopened); }));
    socket->close(); // twice is harmless
}
