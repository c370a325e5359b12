#pragma once
// A virtual X display (Xvfb) of its own for one test: 1280 × 800, no network listener. The server
// stops when the value goes. Throws std::runtime_error with the reason when Xvfb is missing or does
// not start.

#include <string>
#include <sys/types.h>

namespace zentrova::testing {

class XvfbDisplay {
public:
    XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay();

    /// ":N", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

} // namespace zentrova::testing
