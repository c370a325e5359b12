#pragma once
// The outcome of linking an Apple identity to the signed-in account.

namespace zentrova::kit {

enum class AppleLinkOutcome { linked };

} // namespace zentrova::kit
