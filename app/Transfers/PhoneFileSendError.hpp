#pragma once
// Every way sending a file to the phone can fail, each with the text the send-files page shows.

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Files/TerminalAttachmentRejection.hpp"
#include "platform/Error.hpp"

#include <exception>
#include <string>

namespace zentrova::app {

class PhoneFileSendError : public Error {
public:
    enum class Code {
        rejected,
        network,
        inbox,
        notBound,
        machineUnknown,
        unreadable,
        notRegularFile,
        tooMany,
        cancelled
    };

    static PhoneFileSendError rejected(kit::TerminalAttachmentRejection rejection);
    /// A relay, network or upload failure with its user-facing text.
    static PhoneFileSendError network(std::string text);
    /// A failure at the daemon's notification centre with the inner text.
    static PhoneFileSendError inbox(std::string text);
    /// One of the cases without payload.
    explicit PhoneFileSendError(Code code);

    /// The daemon answers without an attachment count: it is older than file registrations.
    static const PhoneFileSendError& inboxOutdated();
    /// Uploaded, but the daemon registered nothing yet.
    static const PhoneFileSendError& inboxPending();

    /// Any failure as one of these: cancellation, the daemon client's, the upload's, URL loading's and
    /// the relay client's errors each by their own rules; anything else is a generic network failure.
    static PhoneFileSendError mapping(const std::exception_ptr& error);
    /// The failure of a URL-loading error code.
    static PhoneFileSendError mapping(int urlCode);

    std::string message() const;
    std::string message(domain::ZVLanguage language) const;

    Code code;
    /// Meaningful for `rejected`.
    kit::TerminalAttachmentRejection rejection{kit::TerminalAttachmentRejection::Code::empty};
    /// The payload of `network` and `inbox`.
    std::string text;

    friend bool operator==(const PhoneFileSendError& a, const PhoneFileSendError& b);

private:
    PhoneFileSendError(Code code, kit::TerminalAttachmentRejection rejection, std::string text);
};

} // namespace zentrova::app
