#include "kit/Files/TerminalAttachmentTransferError.hpp"

#include <string>

namespace zentrova::kit {

namespace {

std::string describe(TerminalAttachmentTransferError::Code code) {
    switch (code) {
    case TerminalAttachmentTransferError::Code::rejected:
        return "attachment rejected";
    case TerminalAttachmentTransferError::Code::invalidRef:
        return "invalid attachment ref";
    case TerminalAttachmentTransferError::Code::sizeMismatch:
        return "attachment size mismatch";
    }
    return "attachment transfer failed";
}

} // namespace

TerminalAttachmentTransferError::TerminalAttachmentTransferError(Code c)
    : Error(describe(c))
    , code(c) {}

TerminalAttachmentTransferError TerminalAttachmentTransferError::rejected(TerminalAttachmentRejection r) {
    TerminalAttachmentTransferError error(Code::rejected);
    error.rejection = r;
    return error;
}

} // namespace zentrova::kit
