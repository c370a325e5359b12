/*
 * Bytes gather in one pending string under the mutex, and finished lines are cut from it and
 * handed on after the lock is released, so the callback may call back in.
 */
#include "app/Agents/InstallLineBuffer.hpp"

#include "platform/text/Text.hpp"

#include <vector>

namespace zentrova::app {

InstallLineBuffer::InstallLineBuffer(std::function<void(const std::string&)> onLine)
    : onLine_(std::move(onLine)) {}

void InstallLineBuffer::append(std::string_view bytes) {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        pending_ += platform::text::lossyUTF8(bytes);
        std::size_t start = 0;
        for (;;) {
            auto separator = pending_.find_first_of("\n\r", start);
            if (separator == std::string::npos)
                break;
            // A separator at the start marks an empty line: "a\r\nb\n" gives "a" and "b".
            if (separator > start)
                lines.push_back(pending_.substr(start, separator - start));
            start = separator + 1;
        }
        pending_.erase(0, start);
    }
    for (const auto& line : lines)
        onLine_(line);
}

void InstallLineBuffer::flush() {
    std::string rest;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the buffer, so a repeated flush delivers nothing.
        rest.swap(pending_);
    }
    if (!rest.empty())
        onLine_(rest);
}

} // namespace zentrova::app
