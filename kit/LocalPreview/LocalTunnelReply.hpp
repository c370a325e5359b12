#pragma once
// The reading rules every tunnel reply shares: the success envelope, header rows and objects, and the
// coded body field. Apart from the client so that the rules can be run on any bytes without a runtime.

#include "kit/LocalPreview/LocalHeader.hpp"
#include "kit/LocalPreview/LocalTunnelError.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/crypto/Bytes.hpp"

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct LocalTunnelReply {
    using Base64Decoder = std::function<platform::Bytes(std::string_view text)>;

    /// Header names lower-cased; repeated names joined with ", " (with "; " for cookies).
    static platform::Json headerObject(const std::vector<LocalHeader>& headers);
    /// Rows of at least two strings become headers; shorter rows are dropped, further strings ignored.
    static std::vector<LocalHeader> headerList(const std::vector<std::vector<std::string>>& rows);
    /// The required "headers" rows of a reply; throws platform::JsonError unless every row is a list of
    /// strings.
    static std::vector<std::vector<std::string>> headerRows(const platform::Json& reply);
    /// The bytes of a reply's "body" and "bodyEncoding". The Base64 text is measured before it is
    /// decoded (with `decode`, the strict codec when empty), so a computer cannot make the phone hold
    /// more than one body's worth. Throws LocalTunnelError.
    static platform::Bytes bodyField(const platform::Json& reply, const Base64Decoder& decode = {});
    /// The reply object after its envelope said success; throws malformedResponse or remote.
    static platform::Json decodeReply(platform::ByteView reply);

    /// Runs a strict read of a reply's fields: any failure but a LocalTunnelError is a reply the phone
    /// cannot use (malformedResponse).
    template <typename F>
    static auto strictly(F&& read) -> decltype(read()) {
        try {
            return read();
        } catch (const LocalTunnelError&) {
            throw;
        } catch (const std::exception&) {
            throw LocalTunnelError::malformedResponse();
        }
    }
};

} // namespace zentrova::kit
