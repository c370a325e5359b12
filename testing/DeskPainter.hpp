#pragma once
// The fixture painter (testing/deskpainter, an Xlib program) on one X display: paints rectangles,
// copies areas, reads back the root window, the pointer, the keys its input window got and the
// clipboard. One command and one answer line at a time; the program ends when the value goes.
// Throws std::runtime_error with the reason when the program was not built (libx11-dev missing) or
// cannot open the display.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zentrova::testing {

class DeskPainter {
public:
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> bgrx; ///< rows of BGRX pixels, the fourth byte 0
    };

    explicit DeskPainter(const std::string& display);
    DeskPainter(const DeskPainter&) = delete;
    DeskPainter& operator=(const DeskPainter&) = delete;
    ~DeskPainter();

    /// Sends one command line and returns what followed "ok" in the answer (trimmed); throws with
    /// the painter's error otherwise.
    std::string command(const std::string& line);
    /// The root window as it is now.
    Picture dump();
    /// The text the input window's key presses gave since the last call and the button presses.
    std::pair<std::string, int> typed();
    /// The CLIPBOARD selection's text.
    std::string clipboard();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
    std::string readLine(int timeoutMs);
};

} // namespace zentrova::testing
