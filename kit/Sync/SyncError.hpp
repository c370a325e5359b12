#pragma once
// The sync engine's own failures, with fixed English descriptions: only developers and logs see them.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::kit {

class SyncError : public Error {
public:
    enum class Code {
        directoryListingUnavailable, ///< `message`: why the computer's listing could not be had
        sessionUnavailable,
        machineUnavailable,
        approvalUnavailable,
        invalidSpawnResult,
        metadataUndecryptable,
        /// The credentials' account secret is not 32 bytes, so no account keys can be derived.
        invalidAccountSecret,
    };

    static SyncError directoryListingUnavailable(std::string message);
    static SyncError of(Code code);

    /// The fixed description: the message itself for a listing failure, else the case's own text.
    const std::string& errorDescription() const { return description_; }

    /// Same case, and for a listing failure the same message.
    friend bool operator==(const SyncError& a, const SyncError& b) {
        return a.code == b.code && a.message == b.message;
    }

    Code code;
    /// Only a listing failure carries one; empty otherwise.
    std::string message;

private:
    SyncError(Code c, std::string m);
    std::string description_;
};

} // namespace zentrova::kit
