/*
 * Runs an attachment as a state machine: reduce takes the current phase and an event and returns
 * the next phase or a removal, leaving the object itself unchanged. The usual path is preparing,
 * uploading, ready, sent, and then received or rejected once the computer's outcome arrives. An
 * event that doesn't fit the phase returns the same phase, so late or repeated events need no
 * check by the caller. The queries and texts below are worked out from the stored phase alone.
 */
#include "kit/Files/PhoneAttachmentPhase.hpp"

#include "kit/Localization/KitResources.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::kit {

using K = PhoneAttachmentPhase::Kind;
using E = PhoneAttachmentEvent::Kind;
using T = PhoneAttachmentTransition;

PhoneAttachmentTransition PhoneAttachmentPhase::reduce(const PhoneAttachmentEvent& event) const {
    const auto same = T::to(*this);
    // Comes before the switch on the phase, so a dismiss removes the attachment in every phase,
    // even where canDismiss is false.
    if (event.kind == E::dismiss)
        return T::remove();
    // Shared by sent and unconfirmed. Empty means that the event is no outcome and the caller goes
    // on; an outcome of any kind but received counts as rejected.
    const auto settle = [&]() -> std::optional<T> {
        if (event.kind != E::outcome)
            return std::nullopt;
        if (event.outcome.kind == PhoneFileOutcome::Kind::received)
            return T::to(received(event.outcome.folder));
        return T::to(rejected(event.outcome.reason));
    };
    switch (kind) {
    case K::preparing:
    case K::uploading:
        switch (event.kind) {
        case E::prepared:
            // Ignored once uploading, since it would set the byte counts back to zero.
            return kind == K::preparing ? T::to(uploading(0, 0)) : same;
        case E::progress:
            // Also moves a preparing attachment on, so progress may arrive without a prepared
            // event. The counts are stored as they come, even if lower than before.
            return T::to(uploading(event.doneBytes, event.totalBytes));
        case E::failed:
            return T::to(failed(event.reason, event.retryable));
        case E::uploaded:
            return T::to(of(K::ready));
        case E::cancel:
            return T::remove();
        default:
            return same;
        }
    case K::failed:
        // A retry starts again from preparing and drops the old reason; without the retryable flag
        // it changes nothing.
        if (event.kind == E::retry)
            return retryable ? T::to(of(K::preparing)) : same;
        if (event.kind == E::cancel)
            return T::remove();
        return same;
    case K::ready:
        if (event.kind == E::messageSent)
            return T::to(of(K::sent));
        if (event.kind == E::cancel)
            return T::remove();
        return same;
    case K::sent:
        // A cancel has no effect from here on, because the message has already gone out.
        if (auto settled = settle())
            return *settled;
        if (event.kind == E::receiptTimeout)
            return T::to(of(K::unconfirmed));
        return same;
    case K::unconfirmed:
        // A receipt that comes after the timeout still settles the attachment.
        if (auto settled = settle())
            return *settled;
        return same;
    case K::received:
    case K::rejected:
        return same;
    }
    return same;
}

bool PhoneAttachmentPhase::isInFlight() const {
    return kind == K::preparing || kind == K::uploading;
}

// A failed attachment holds the message back until it is retried or removed.
bool PhoneAttachmentPhase::blocksSend() const {
    return isInFlight() || kind == K::failed;
}

bool PhoneAttachmentPhase::isBeforeSend() const {
    return blocksSend() || kind == K::ready;
}

bool PhoneAttachmentPhase::isAwaitingReceipt() const {
    return kind == K::sent || kind == K::unconfirmed;
}

// Leaves out preparing and uploading, which offer cancel instead, and sent, which still waits for
// its receipt or timeout.
bool PhoneAttachmentPhase::canDismiss() const {
    return kind == K::failed || kind == K::received || kind == K::rejected || kind == K::ready ||
           kind == K::unconfirmed;
}

std::optional<double> PhoneAttachmentPhase::fraction() const {
    // The total is 0 right after prepared, so this also prevents a division by zero.
    if (kind != K::uploading || totalBytes <= 0)
        return std::nullopt;
    return std::clamp(static_cast<double>(doneBytes) / static_cast<double>(totalBytes), 0.0, 1.0);
}

std::string PhoneAttachmentPhase::statusText() const {
    switch (kind) {
    case K::uploading: {
        if (totalBytes < 1)
            return KitResources::tr("上传中…");
        // Here 5 of 8 bytes give 0.625, and lround turns 62.5 into 63. A count above the total
        // shows 100 and a negative one 0.
        const double ratio = std::min(static_cast<double>(doneBytes) / static_cast<double>(totalBytes), 1.0);
        const auto percent = ratio < 0 ? 0 : static_cast<std::int64_t>(std::lround(ratio * 100));
        return KitResources::trv({"上传中 %lld%%", {percent}});
    }
    case K::failed:
        return reason;
    case K::received:
        return KitResources::tr("电脑已收到");
    case K::rejected:
        return KitResources::trv({"电脑没收到：%@", {reason}});
    case K::preparing:
        return KitResources::tr("准备中…");
    case K::ready:
        return KitResources::tr("已上传");
    case K::sent:
        return KitResources::tr("已发送 · 等电脑确认");
    case K::unconfirmed:
        return KitResources::tr("电脑没有回执，可能没收到");
    }
    return {};
}

std::string PhoneAttachmentPhase::symbolName() const {
    switch (kind) {
    case K::uploading:
    case K::preparing:
    case K::sent:
        return "arrow.up.circle";
    case K::failed:
    case K::rejected:
        return "exclamationmark.circle.fill";
    case K::received:
        return "checkmark.circle.fill";
    case K::ready:
        return "checkmark.circle";
    case K::unconfirmed:
        return "questionmark.circle";
    }
    return {};
}

} // namespace zentrova::kit
