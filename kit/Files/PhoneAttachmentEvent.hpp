/*
 * Holds any attachment event in one flat record, where the kind tells which other fields carry
 * meaning. The factories fill the fields of their kind and leave the rest at the defaults;
 * PhoneAttachmentPhase::reduce reads them back by the same kind.
 */
#pragma once
// What happens to one attachment on the phone.

#include "kit/Files/PhoneFileOutcome.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct PhoneAttachmentEvent {
    enum class Kind {
        progress,
        failed,
        outcome,
        prepared,
        uploaded,
        cancel,
        retry,
        messageSent,
        receiptTimeout,
        dismiss
    };

    Kind kind = Kind::prepared;
    std::int64_t doneBytes = 0;
    std::int64_t totalBytes = 0;
    std::string reason;
    bool retryable = false;
    PhoneFileOutcome outcome;

    static PhoneAttachmentEvent progress(std::int64_t done, std::int64_t total) {
        PhoneAttachmentEvent e;
        e.kind = Kind::progress;
        e.doneBytes = done;
        e.totalBytes = total;
        return e;
    }
    static PhoneAttachmentEvent failed(std::string reason, bool retryable) {
        PhoneAttachmentEvent e;
        e.kind = Kind::failed;
        e.reason = std::move(reason);
        e.retryable = retryable;
        return e;
    }
    static PhoneAttachmentEvent of(PhoneFileOutcome outcome) {
        PhoneAttachmentEvent e;
        e.kind = Kind::outcome;
        e.outcome = std::move(outcome);
        return e;
    }
    // Meant for kinds without data: Kind::failed made this way would have an empty reason and not
    // be retryable.
    static PhoneAttachmentEvent simple(Kind kind) {
        PhoneAttachmentEvent e;
        e.kind = kind;
        return e;
    }

    // Compares the unused fields too, so they must keep their defaults for equal events to match.
    friend bool operator==(const PhoneAttachmentEvent&, const PhoneAttachmentEvent&) = default;
};

} // namespace zentrova::kit
