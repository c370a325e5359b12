#pragma once
// Why a message could not be put into the device's outbox; both descriptions are written for the
// user and shown unchanged.

#include "kit/Diagnostics/UserFacingError.hpp"
#include "platform/Error.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

class OutboxWriteError : public Error, public LocalizedUserFacingError {
public:
    enum class Case {
        /// The message could not be stored.
        storageUnavailable,
        /// The earlier queued messages cannot be opened, so nothing is added to them.
        existingMessagesUnavailable
    };

    explicit OutboxWriteError(Case c);

    /// The case's text in the interface language.
    std::optional<std::string> errorDescription() const override;

    bool operator==(const OutboxWriteError& other) const { return kind == other.kind; }

    Case kind;
};

} // namespace zentrova::kit
