#pragma once
// The status line of a send job in each of its states.

#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/UI/SendFiles/SendStatusLine.hpp"
#include "domain/Localization/ZVLanguage.hpp"

namespace zentrova::app {

struct PhoneSendStatusText {
    static SendStatusLine line(const PhoneFileSendController::JobState& state);
    static SendStatusLine line(domain::ZVLanguage language, const PhoneFileSendController::JobState& state);
};

} // namespace zentrova::app
