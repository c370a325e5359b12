#pragma once
// The failure of a crypto primitive itself: an input of the wrong size reached it, or the library
// refused an operation that should not fail. The formats above this layer check their inputs first
// and map these to their own error cases.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::platform {

class CryptoError : public Error {
public:
    enum class Code { invalidLength, libraryFailure };
    CryptoError(Code c, const std::string& what)
        : Error(what)
        , code(c) {}
    Code code;
};

} // namespace zentrova::platform
