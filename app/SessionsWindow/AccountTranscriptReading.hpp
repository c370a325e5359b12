#pragma once
// Reads an account transcript page by page from the relay; SelectedAccountTranscript is the one
// implementation, the sessions window model holds it by this interface.

#include "app/SessionsWindow/AccountTranscriptRequest.hpp"
#include "platform/runtime/Async.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct SessionWindowTranscript;

class AccountTranscriptReading {
public:
    virtual ~AccountTranscriptReading() = default;
    /// Throws AccountTranscriptIssue or CancellationError; `previous` is the transcript of the same
    /// session shown before, whose page window the read keeps and extends.
    virtual platform::Async<SessionWindowTranscript> read(std::string sessionID,
                                                          std::optional<SessionWindowTranscript> previous,
                                                          AccountTranscriptRequest request) const = 0;

protected:
    AccountTranscriptReading() = default;
    AccountTranscriptReading(const AccountTranscriptReading&) = default;
    AccountTranscriptReading& operator=(const AccountTranscriptReading&) = default;
};

} // namespace zentrova::app
