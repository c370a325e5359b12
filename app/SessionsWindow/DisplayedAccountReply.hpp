#pragma once
// The agent's latest reply of an account session as it was on screen: the version of the session
// whose transcript showed it and the row it was made from. Only a reply that is the newest message of
// the session, the newest readable reply of the conversation and the last visible row counts.

#include "app/SessionsWindow/AccountTranscriptVersion.hpp"

#include <string>

namespace zentrova::app {

struct DisplayedAccountReply {
    AccountTranscriptVersion version;
    /// The `sourceID` of the reply's row, the read target's row id.
    std::string rowID;

    friend bool operator==(const DisplayedAccountReply&, const DisplayedAccountReply&) = default;
};

} // namespace zentrova::app
