#pragma once
// An HTTP response relayed from a computer: its head, the part of the body this reply carried (its
// transfer coding undone), and the stream the rest is read from.

#include "kit/LocalPreview/LocalHeader.hpp"
#include "platform/crypto/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct LocalHTTPResponse {
    int status = 0;
    /// Empty when the computer sent none.
    std::string statusMessage;
    std::vector<LocalHeader> headers;
    /// The whole body's length, when the computer knows it.
    std::optional<std::int64_t> contentLength;
    platform::Bytes body;
    /// More body follows on `streamId`.
    bool more = false;
    /// Present whenever `more` is.
    std::optional<std::string> streamId;
    friend bool operator==(const LocalHTTPResponse&, const LocalHTTPResponse&) = default;
};

} // namespace zentrova::kit
