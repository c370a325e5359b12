#pragma once
// Marks a displayed reply as read in the account's read marks on the relay, so that the account's
// other devices stop flagging it. SelectedAccountTranscript is the one implementation.

#include "app/SessionsWindow/DisplayedAccountReply.hpp"
#include "platform/runtime/Async.hpp"

namespace zentrova::app {

class DisplayedReplyReporting {
public:
    virtual ~DisplayedReplyReporting() = default;
    /// Throws when the mark cannot be reported; nothing is retried.
    virtual platform::Async<void> reportDisplayed(DisplayedAccountReply reply) const = 0;

protected:
    DisplayedReplyReporting() = default;
    DisplayedReplyReporting(const DisplayedReplyReporting&) = default;
    DisplayedReplyReporting& operator=(const DisplayedReplyReporting&) = default;
};

} // namespace zentrova::app
