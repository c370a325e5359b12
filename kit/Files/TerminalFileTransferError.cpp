/*
 * Gives each failure code a fixed English text for the base error and keeps the code itself, which
 * is what callers branch on and what equality compares.
 */
#include "kit/Files/TerminalFileTransferError.hpp"

#include <string>

namespace zentrova::kit {

namespace {

std::string describe(TerminalFileTransferError::Code code) {
    switch (code) {
    case TerminalFileTransferError::Code::tooBig:
        return "file content too big";
    case TerminalFileTransferError::Code::invalidRef:
        return "file content ref invalid";
    case TerminalFileTransferError::Code::sizeMismatch:
        return "file content size mismatch";
    }
    // Only a value outside the three enumerators gets here.
    return "file content transfer failed";
}

} // namespace

TerminalFileTransferError::TerminalFileTransferError(Code c)
    : Error(describe(c))
    , code(c) {}

} // namespace zentrova::kit
