#pragma once
// Why a usage zlib stream could not be made or read. No message text beyond the case's name.

#include "platform/Error.hpp"

namespace zentrova::kit {

class UsageZlibError : public Error {
public:
    enum class Code { compressionFailed, malformed, checksumMismatch, tooLarge };

    explicit UsageZlibError(Code c);

    Code code;
    friend bool operator==(const UsageZlibError& a, const UsageZlibError& b) { return a.code == b.code; }
};

} // namespace zentrova::kit
