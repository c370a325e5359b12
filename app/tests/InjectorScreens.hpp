#pragma once
// Small Claude Code screens for injector tests: a transcript, the input box between two rules and the
// footer; busy screens carry the running turn's line above the box.

#include <string>
#include <vector>

namespace zentrova::app::test {

inline std::string boxRule() {
    std::string rule;
    for (int i = 0; i < 60; ++i)
        rule += "\u2500";
    return rule;
}

struct ClaudeScreen {
    std::vector<std::string> box;
    std::vector<std::string> above{"\u23FA The build passes now."};
    bool busy = false;
    /// A popup row right above the box.
    std::string popup;

    std::string text() const {
        std::string s;
        for (const auto& line : above)
            s += line + "\n";
        if (busy)
            s += "\u273B Thinking\u2026 (3s \u00B7 esc to interrupt)\n";
        if (!popup.empty())
            s += popup + "\n";
        s += boxRule() + "\n";
        if (box.empty()) {
            s += "\u276F \n";
        } else {
            for (std::size_t i = 0; i < box.size(); ++i)
                s += (i == 0 ? "\u276F " : "  ") + box[i] + "\n";
        }
        s += boxRule() + "\n  ? for shortcuts";
        return s;
    }
};

inline std::string claudeScreen(std::vector<std::string> box, std::vector<std::string> above,
                                bool busy = false, std::string popup = {}) {
    ClaudeScreen screen;
    screen.box = std::move(box);
    screen.above = std::move(above);
    screen.busy = busy;
    screen.popup = std::move(popup);
    return screen.text();
}
inline std::string idleScreen(std::vector<std::string> above = {"\u23FA The build passes now."}) {
    return claudeScreen({}, std::move(above));
}
inline std::string draftScreen(std::vector<std::string> box) {
    return claudeScreen(std::move(box), {"\u23FA The build passes now."});
}
inline std::string busyScreen(std::vector<std::string> box = {}) {
    return claudeScreen(std::move(box), {"\u23FA The build passes now."}, true);
}
inline std::string popupScreen(std::string box) {
    return claudeScreen({std::move(box)}, {"\u23FA The build passes now."}, false,
                        "  /review   Review a pull request");
}

} // namespace zentrova::app::test
