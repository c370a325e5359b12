#pragma once
// The verdict a receipt gives one attachment the phone waits for.

#include <string>

namespace zentrova::kit {

struct PhoneFileOutcome {
    enum class Kind { received, rejected };

    Kind kind = Kind::received;
    /// received: the computer's folder.
    std::string folder;
    /// rejected: the user-facing reason.
    std::string reason;

    static PhoneFileOutcome received(std::string folder) { return {Kind::received, std::move(folder), {}}; }
    static PhoneFileOutcome rejected(std::string reason) { return {Kind::rejected, {}, std::move(reason)}; }

    friend bool operator==(const PhoneFileOutcome&, const PhoneFileOutcome&) = default;
};

} // namespace zentrova::kit
