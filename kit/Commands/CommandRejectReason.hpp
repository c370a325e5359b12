#pragma once
// Why a command is not run: refused by the dispatch policy before it is sent, or by the computer
// (its refusal code, or the request lapsing) after.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct CommandRejectReason {
    enum class Kind {
        unknownCommand,
        macRefused,
        busy,
        offline,
        readOnly,
        unavailable,
        notSupported,
        badArgs,
        attachments,
        expired
    };

    Kind kind = Kind::unknownCommand;
    /// The command name for `unknownCommand`, the computer's code for `macRefused`; empty otherwise.
    std::string detail;

    static CommandRejectReason unknownCommand(std::string name) {
        return {Kind::unknownCommand, std::move(name)};
    }
    static CommandRejectReason macRefused(std::string code) { return {Kind::macRefused, std::move(code)}; }
    static CommandRejectReason of(Kind kind) { return {kind, {}}; }

    /// The text shown to the user, or absent for the reasons the composer shows no text for.
    std::optional<std::string> userText(std::string_view agentName) const;
    friend bool operator==(const CommandRejectReason&, const CommandRejectReason&) = default;
};

} // namespace zentrova::kit
