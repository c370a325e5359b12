#pragma once
// The failure of one attachment transfer: a record that breaks a rule, refs that do not belong to the
// session (or a resume checkpoint longer than its data), or a plaintext of another size than declared.

#include "kit/Files/TerminalAttachmentRejection.hpp"
#include "platform/Error.hpp"

#include <optional>

namespace zentrova::kit {

class TerminalAttachmentTransferError : public Error {
public:
    enum class Code { rejected, invalidRef, sizeMismatch };

    static TerminalAttachmentTransferError rejected(TerminalAttachmentRejection rejection);
    explicit TerminalAttachmentTransferError(Code code);

    Code code;
    /// Set for `rejected`.
    std::optional<TerminalAttachmentRejection> rejection;

    friend bool operator==(const TerminalAttachmentTransferError& a,
                           const TerminalAttachmentTransferError& b) {
        return a.code == b.code && a.rejection == b.rejection;
    }
};

} // namespace zentrova::kit
