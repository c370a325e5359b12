#pragma once
// The state of one attachment on the phone, from picking to the computer's receipt, the events that
// move it and what each state shows.

#include "kit/Files/PhoneAttachmentEvent.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct PhoneAttachmentTransition;

struct PhoneAttachmentPhase {
    enum class Kind { uploading, failed, received, rejected, preparing, ready, sent, unconfirmed };

    Kind kind = Kind::preparing;
    std::int64_t doneBytes = 0;
    std::int64_t totalBytes = 0;
    /// failed and rejected: the reason.
    std::string reason;
    bool retryable = false;
    /// received: the folder, when known.
    std::optional<std::string> folder;

    static PhoneAttachmentPhase uploading(std::int64_t done, std::int64_t total) {
        return {Kind::uploading, done, total, {}, false, std::nullopt};
    }
    static PhoneAttachmentPhase failed(std::string reason, bool retryable) {
        return {Kind::failed, 0, 0, std::move(reason), retryable, std::nullopt};
    }
    static PhoneAttachmentPhase received(std::optional<std::string> folder) {
        return {Kind::received, 0, 0, {}, false, std::move(folder)};
    }
    static PhoneAttachmentPhase rejected(std::string reason) {
        return {Kind::rejected, 0, 0, std::move(reason), false, std::nullopt};
    }
    static PhoneAttachmentPhase of(Kind kind) { return {kind, 0, 0, {}, false, std::nullopt}; }

    /// The new phase (possibly the same), or the attachment's removal.
    PhoneAttachmentTransition reduce(const PhoneAttachmentEvent& event) const;

    bool isInFlight() const;
    bool canCancel() const { return isInFlight(); }
    bool blocksSend() const;
    bool isBeforeSend() const;
    bool isAwaitingReceipt() const;
    bool canRetry() const { return kind == Kind::failed && retryable; }
    bool canDismiss() const;
    /// uploading with a total: done / total within 0…1.
    std::optional<double> fraction() const;
    std::string statusText() const;
    std::string symbolName() const;

    friend bool operator==(const PhoneAttachmentPhase&, const PhoneAttachmentPhase&) = default;
};

/// The result of applying an event: a phase, or the removal of the attachment.
struct PhoneAttachmentTransition {
    std::optional<PhoneAttachmentPhase> phase;

    static PhoneAttachmentTransition to(PhoneAttachmentPhase p) { return {std::move(p)}; }
    static PhoneAttachmentTransition remove() { return {std::nullopt}; }
    bool removes() const { return !phase.has_value(); }

    friend bool operator==(const PhoneAttachmentTransition&, const PhoneAttachmentTransition&) = default;
};

} // namespace zentrova::kit
