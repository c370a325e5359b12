#pragma once
// One key press that works a terminal menu; never written to the wire.

#include <string>

namespace zentrova::kit {

struct TerminalMenuKey {
    enum class Kind { digit, up, down, enter, escape, space };

    Kind kind = Kind::enter;
    /// The characters to type, for a digit key.
    std::string text;

    static TerminalMenuKey digit(std::string text) { return {Kind::digit, std::move(text)}; }
    static TerminalMenuKey up() { return {Kind::up, {}}; }
    static TerminalMenuKey down() { return {Kind::down, {}}; }
    static TerminalMenuKey enter() { return {Kind::enter, {}}; }
    static TerminalMenuKey escape() { return {Kind::escape, {}}; }
    static TerminalMenuKey space() { return {Kind::space, {}}; }

    friend bool operator==(const TerminalMenuKey&, const TerminalMenuKey&) = default;
};

} // namespace zentrova::kit
