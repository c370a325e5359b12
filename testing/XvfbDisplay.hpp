#pragma once
// A virtual X display (Xvfb) of its own for one test: 1280 × 800, no network listener. The server
// chooses a free display number itself (-displayfd), so tests that run side by side never meet on
// one. The server stops when the value goes. Throws std::runtime_error with the reason when Xvfb is
// missing or does not start.
//
// The screen's framebuffer is a file of the server's (-fbdir, XWD format): a screenshot copies it,
// so it never asks the server for the windows' contents. `xwd -root` reads a window of another
// visual than the screen's (a translucent one) on its own and fails the whole dump with BadMatch
// when that window is partly off the screen or unmapped meanwhile.

#include "testing/TestEnvironment.hpp"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zentrova::testing {

class XvfbDisplay {
public:
    XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay();

    /// ":N", for DISPLAY.
    const std::string& name() const { return name_; }

    /// Writes the whole screen as it is now to `file` (XWD, which zbarimg and image viewers read),
    /// replacing it whole. Throws std::runtime_error when the framebuffer cannot be read or the file
    /// cannot be written.
    void screenshot(const std::filesystem::path& file) const;

    /// Writes the whole screen as `xwd -root` reads it from the server to `file`: the way the README
    /// gives for reading the QR code, which assembles the picture window by window. Throws
    /// std::runtime_error when xwd is missing or fails.
    void rootWindowImage(const std::filesystem::path& file) const;

    /// A click of the first mouse button at (x, y) on the screen, as the pointer makes it: the pointer
    /// moves there and the button goes down and up, through the server's XTest extension (xdotool).
    /// `button` 3 is the right button; `times` 2 a double click. Throws std::runtime_error when
    /// xdotool is missing or fails.
    void click(int x, int y, int button = 1, int times = 1) const;

    /// Presses and releases `key` (an X key name, "Escape") on the focused window, through XTest.
    void pressKey(const std::string& key) const;

    /// Types `text` on the focused window key by key, through XTest.
    void type(const std::string& text) const;

private:
    /// Runs an X client on this display and waits up to 30 s for it; throws when it does not end with 0.
    void runClient(const std::vector<std::string>& arguments) const;

    TempDir framebuffer_{"xvfb"};
    pid_t server_ = -1;
    std::string name_;
};

} // namespace zentrova::testing
