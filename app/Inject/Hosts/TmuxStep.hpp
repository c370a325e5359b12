#pragma once
// One tmux delivery step: text typed literally, one tmux key name, or text pasted through a buffer.

#include <string>

namespace zentrova::app {

struct TmuxStep {
    enum class Kind { literal, key, paste };
    Kind kind = Kind::literal;
    std::string text;

    static TmuxStep literal(std::string text) { return {Kind::literal, std::move(text)}; }
    static TmuxStep key(std::string name) { return {Kind::key, std::move(name)}; }
    static TmuxStep paste(std::string text) { return {Kind::paste, std::move(text)}; }

    friend bool operator==(const TmuxStep&, const TmuxStep&) = default;
};

} // namespace zentrova::app
