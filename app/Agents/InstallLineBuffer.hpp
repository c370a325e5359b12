#pragma once
// Turns streamed output bytes into lines: each chunk decoded as UTF-8 on its own (invalid bytes become
// U+FFFD), split at every line feed or carriage return, empty lines dropped.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace zentrova::app {

class InstallLineBuffer {
public:
    explicit InstallLineBuffer(std::function<void(const std::string&)> onLine);
    /// Calls `onLine` outside the lock with each completed line, in order.
    void append(std::string_view bytes);
    /// Delivers the unterminated rest, if any.
    void flush();

private:
    std::mutex mutex_;
    std::string pending_;
    std::function<void(const std::string&)> onLine_;
};

} // namespace zentrova::app
