#pragma once
// Reads the dsh interface, which only tells a shell prompt from anything else. A pure function
// of the text.

#include "app/Screen/TerminalScreen.hpp"

#include <optional>
#include <string_view>

namespace zentrova::app {

class DshScreenClassifier {
public:
    DshScreenClassifier() = delete;

    static TerminalScreen classify(std::string_view screen);
};

} // namespace zentrova::app
