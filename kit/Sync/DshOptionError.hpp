#pragma once
// A dsh control change that the computer did not confirm: the session keeps its previous selection.
// Its domain and code are the ones the phone's screens match on; the description is for the user.

#include "platform/Error.hpp"

#include <string>
#include <string_view>

namespace zentrova::kit {

class DshOptionError : public Error {
public:
    static constexpr std::string_view domain = "DshSession";
    static constexpr int code = 1;

    explicit DshOptionError(std::string description)
        : Error(description)
        , description_(std::move(description)) {}

    /// The computer's own text, else the localised fallback.
    const std::string& errorDescription() const { return description_; }

private:
    std::string description_;
};

} // namespace zentrova::kit
