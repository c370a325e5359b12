#pragma once
// Where the relay client sends its diagnostic lines: one callback, callable from any thread. The
// default logger drops every line.

#include <functional>
#include <string>

namespace zentrova::kit {

struct PeltoAPILogger {
    std::function<void(const std::string& line)> callback;

    /// The logger whose callback does nothing; the relay client's default.
    static PeltoAPILogger disabled() { return {}; }
    void log(const std::string& line) const {
        if (callback)
            callback(line);
    }
};

} // namespace zentrova::kit
