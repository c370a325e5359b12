#pragma once
// The text socket that one realtime remote call of the watch drives: opened once, closed at the end.
// `close` may come from any thread at any moment, also while a `receive` waits, which must then fail.

#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"

#include <string>

namespace zentrova::watchdirect {

class WatchDirectSocket {
public:
    WatchDirectSocket() = default;
    WatchDirectSocket(const WatchDirectSocket&) = delete;
    WatchDirectSocket& operator=(const WatchDirectSocket&) = delete;
    virtual ~WatchDirectSocket() = default;

    /// Connects to `url`; a failure may also surface on the first send or receive.
    virtual platform::Async<void> open(const platform::Url& url) = 0;
    /// Sends one text frame.
    virtual platform::Async<void> send(std::string text) = 0;
    /// The next text frame; other frames are skipped.
    virtual platform::Async<std::string> receive() = 0;
    /// Ends the connection; any thread, any number of times.
    virtual void close() = 0;
};

} // namespace zentrova::watchdirect
