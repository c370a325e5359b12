#pragma once
// What a computer answered when asked to start a session.

#include <cstdint>
#include <string>
#include <variant>

namespace zentrova::kit {

struct SpawnResult {
    /// The computer started the session with this relay session id.
    struct Success {
        std::string sessionId;
        friend bool operator==(const Success&, const Success&) = default;
    };
    /// Ask again after this many milliseconds.
    struct Pending {
        std::int64_t retryAfterMilliseconds = 0;
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    /// The working directory does not exist; the user must confirm creating it.
    struct DirectoryConfirmationRequired {
        std::string directory;
        friend bool operator==(const DirectoryConfirmationRequired&,
                               const DirectoryConfirmationRequired&) = default;
    };
    /// The computer refused; the text says why.
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    std::variant<Success, Pending, DirectoryConfirmationRequired, Failed> value;

    friend bool operator==(const SpawnResult&, const SpawnResult&) = default;
};

} // namespace zentrova::kit
