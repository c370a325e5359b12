#pragma once
// The computer's answer to sharing a port: the new share and the share list after it.

#include "kit/LocalPreview/LocalShare.hpp"
#include "kit/LocalPreview/LocalShareSnapshot.hpp"
#include "platform/JsonFwd.hpp"

namespace zentrova::kit {

struct LocalShareGrant {
    LocalShare share;
    LocalShareSnapshot state;

    /// Both "share" and "state" are required, at the top level of the reply.
    static LocalShareGrant decode(const platform::Json& json);

    friend bool operator==(const LocalShareGrant&, const LocalShareGrant&) = default;
};

} // namespace zentrova::kit
