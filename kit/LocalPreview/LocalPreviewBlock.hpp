#pragma once
// Why a port preview cannot go on now.

namespace zentrova::kit {

enum class LocalPreviewBlock {
    sessionClosed,
    viewOnly,
    approvalPending,
    background,
    portNotAllowed,
    noProcessInfo,
    channelUnavailable
};

} // namespace zentrova::kit
