#pragma once
// The status line of a send job in each of its states.

#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/UI/SendFiles/SendStatusLine.hpp"
#include "domain/Localization/ZVLanguage.hpp"

namespace zentrova::app {

struct PhoneSendStatusText {
    /// `phoneSignedIn` false: the account lists no phone, so a delivered file waits in the
    /// notification centre for one and no push reached anybody.
    static SendStatusLine line(const PhoneFileSendController::JobState& state, bool phoneSignedIn = true);
    static SendStatusLine line(domain::ZVLanguage language, const PhoneFileSendController::JobState& state,
                               bool phoneSignedIn = true);
};

} // namespace zentrova::app
