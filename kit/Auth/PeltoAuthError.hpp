#pragma once
// Failures of the login helpers. Cases carry nothing; callers map them to texts.

#include "platform/Error.hpp"

#include <functional>

namespace zentrova::kit {

class PeltoAuthError : public Error {
public:
    enum class Code {
        /// The secure random generator failed while making a secret.
        invalidSecret,
        /// A server answer that cannot be used.
        invalidResponse,
        /// A server URL that cannot be used.
        invalidServerURL,
    };

    explicit PeltoAuthError(Code code);
    bool operator==(const PeltoAuthError& other) const { return code == other.code; }

    Code code;
};

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::PeltoAuthError> {
    std::size_t operator()(const zentrova::kit::PeltoAuthError& error) const noexcept {
        return std::hash<int>()(static_cast<int>(error.code));
    }
};
