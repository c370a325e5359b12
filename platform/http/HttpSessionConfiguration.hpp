#pragma once
// How a session treats its requests: the idle time-out, whether it waits for a network when there is
// none, and how many connections it opens to one host.

#include <chrono>

namespace zentrova::platform {

struct HttpSessionConfiguration {
    /// The longest time a transfer may go without progress.
    std::chrono::duration<double> timeoutIntervalForRequest = std::chrono::seconds(60);
    /// When the network is unreachable: keep trying within the idle time-out (true) or fail at once
    /// with notConnectedToInternet (false, "fail fast").
    bool waitsForConnectivity = false;
    /// Connections kept open to one host at most; further requests queue for a free one.
    long maximumConnectionsPerHost = 6;

    friend bool operator==(const HttpSessionConfiguration&, const HttpSessionConfiguration&) = default;
};

} // namespace zentrova::platform
