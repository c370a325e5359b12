/*
 * Turns an error code into its fixed English text and builds the error around it, the listing
 * failure being the one case that uses the caller's message.
 */
#include "kit/Sync/SyncError.hpp"

#include <utility>

namespace zentrova::kit {

namespace {

std::string describeSyncError(SyncError::Code code, const std::string& message) {
    using C = SyncError::Code;
    switch (code) {
    case C::directoryListingUnavailable:
        return message;
    case C::sessionUnavailable:
        return "Session is unavailable";
    case C::machineUnavailable:
        return "Machine is unavailable";
    case C::approvalUnavailable:
        return "Approval is unavailable";
    case C::invalidSpawnResult:
        return "Invalid spawn result";
    case C::metadataUndecryptable:
        return "Session data could not be read safely; the change was skipped to protect it";
    case C::invalidAccountSecret:
        return "Account secret is not 32 bytes";
    }
    return "Sync error";
}

} // namespace

// The order matters: the base takes its text from `m` before `m` is moved into `message`, and
// `description_` then reads the member, not the emptied parameter. `message` must therefore stay
// declared before `description_`.
SyncError::SyncError(Code c, std::string m)
    : Error(describeSyncError(c, m))
    , code(c)
    , message(std::move(m))
    , description_(describeSyncError(c, message)) {}

SyncError SyncError::directoryListingUnavailable(std::string message) {
    return {Code::directoryListingUnavailable, std::move(message)};
}

SyncError SyncError::of(Code code) {
    // A listing failure without a message describes itself as empty text, as its message is.
    return {code, {}};
}

} // namespace zentrova::kit
