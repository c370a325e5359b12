#pragma once
// The failure of a capability call's answer: the computer answered with an "error" text, or with
// something that is not a JSON object.

#include "platform/Error.hpp"

#include <string>
#include <string_view>

namespace zentrova::kit {

class CapabilityRPCError : public Error {
public:
    enum class Kind { remote, malformed };

    static CapabilityRPCError remote(std::string message);
    static CapabilityRPCError malformed();

    Kind kind() const { return kind_; }
    /// The computer's text for `remote`; empty for `malformed`.
    const std::string& message() const { return message_; }
    /// The text for the user, looked up each time.
    std::string errorDescription() const;
    /// True when the computer's text says that it does not know the method.
    bool isUnsupportedByComputer() const;
    /// The text shown for a computer's message: the outdated-application text when it names an
    /// unknown method or a missing handler, else the message unchanged.
    static std::string friendly(std::string_view message);

    friend bool operator==(const CapabilityRPCError& a, const CapabilityRPCError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    CapabilityRPCError(Kind kind, std::string message);
    Kind kind_;
    std::string message_;
};

} // namespace zentrova::kit
