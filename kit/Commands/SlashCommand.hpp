#pragma once
// A draft that reads as a slash command: the command's name and the text typed after it.

#include <optional>
#include <string>

namespace zentrova::kit {

struct SlashCommand {
    /// Without the slash, lower-cased; never empty.
    std::string name;
    /// The text after the name with the blanks around it removed; absent when only blanks follow.
    std::optional<std::string> args;

    friend bool operator==(const SlashCommand&, const SlashCommand&) = default;
};

} // namespace zentrova::kit
