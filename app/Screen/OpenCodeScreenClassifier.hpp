#pragma once
// Reads the OpenCode interface from the bottom of its screen into the shared screen value. A pure function
// of the text.

#include "app/Screen/TerminalScreen.hpp"

#include <optional>
#include <string_view>

namespace zentrova::app {

class OpenCodeScreenClassifier {
public:
    OpenCodeScreenClassifier() = delete;

    static TerminalScreen classify(std::string_view screen);
};

} // namespace zentrova::app
