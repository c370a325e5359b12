#pragma once
// The failure of moving a file-channel content on its own checks.

#include "platform/Error.hpp"

namespace zentrova::kit {

class TerminalFileTransferError : public Error {
public:
    enum class Code { tooBig, invalidRef, sizeMismatch };
    explicit TerminalFileTransferError(Code c);
    Code code;
    friend bool operator==(const TerminalFileTransferError& a, const TerminalFileTransferError& b) {
        return a.code == b.code;
    }
};

} // namespace zentrova::kit
