#pragma once
// Why moving a damaged settings file aside did not happen.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::app {

class SettingsRepairError : public Error {
public:
    enum class Code {
        moveFailed, ///< the move was refused; `detail` is the system's description
        notDamaged, ///< there was nothing to repair
    };
    SettingsRepairError(Code c, std::string d = {})
        : Error(c == Code::notDamaged ? std::string("the settings file is not damaged")
                                      : "the damaged settings file could not be moved aside: " + d)
        , code(c)
        , detail(std::move(d)) {}
    friend bool operator==(const SettingsRepairError& a, const SettingsRepairError& b) {
        return a.code == b.code && a.detail == b.detail;
    }
    Code code;
    std::string detail;
};

} // namespace zentrova::app
