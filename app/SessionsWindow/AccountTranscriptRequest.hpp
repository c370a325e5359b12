#pragma once
// Why an account transcript is read: an ordinary reload, a forced one, or older messages asked for.

namespace zentrova::app {

enum class AccountTranscriptRequest { refresh, retry, earlier };

} // namespace zentrova::app
