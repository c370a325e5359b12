#pragma once
// Why sending or receiving an incoming file failed on its own checks.

#include "platform/Error.hpp"

namespace zentrova::kit {

class IncomingFileError : public Error {
public:
    enum class Code { tooBig, empty, invalidRef, sizeMismatch, decryptFailed };
    explicit IncomingFileError(Code c);
    Code code;
    friend bool operator==(const IncomingFileError& a, const IncomingFileError& b) {
        return a.code == b.code;
    }
};

} // namespace zentrova::kit
