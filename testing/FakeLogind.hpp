#pragma once
// The login manager's stand-in (testing/fakelogind) on a private system bus of its own: the bus's
// address is in DBUS_SYSTEM_BUS_ADDRESS while the value lives, so the code under test reaches the
// stand-in as it would reach the real login manager. Commands make it emit PrepareForSleep /
// PrepareForShutdown or refuse inhibitor locks; the locks it hands out and sees closed are read back
// as lines ("inhibit <mode> <what> <who>: <why>", "release <mode> <what>").

#include "testing/TestEnvironment.hpp"

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zentrova::testing {

class FakeLogind {
public:
    /// Throws std::runtime_error with the reason when dbus-daemon or the stand-in does not start.
    FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;
    ~FakeLogind();

    /// "unix:path=…".
    const std::string& address() const { return address_; }
    /// Sends one command ("sleep", "wake", "shutdown", "shutdown-off", "refuse", "allow") and waits
    /// until it was carried out; throws std::runtime_error when it was not.
    void command(const std::string& line);
    /// The next lock line, or nothing within `timeout`.
    std::optional<std::string> nextEvent(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    void shutDown();

    TempDir directory_{"fake-logind"};
    std::string address_;
    std::optional<std::string> previousAddress_;
    pid_t bus_ = -1;
    pid_t fake_ = -1;
    int toFake_ = -1;
    int fromFake_ = -1;
    std::string buffer_;
    std::deque<std::string> events_;
};

} // namespace zentrova::testing
