#pragma once
// The one error of every tunnel operation, with what it means for the share and the text the user
// reads. A remote error's message travels with it but is never shown.

#include "platform/Error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova::kit {

class LocalTunnelError : public Error {
public:
    enum class Code {
        remote,              ///< `remoteCode` and `message`: the computer refused
        unsupportedEncoding, ///< `message`: the transfer coding the phone cannot undo
        transport,           ///< `message`: why the call itself failed
        bodyTooLarge,        ///< `limit`: the byte limit that was passed
        malformedResponse,
    };

    static LocalTunnelError remote(std::string code, std::string message);
    static LocalTunnelError unsupportedEncoding(std::string encoding);
    static LocalTunnelError transport(std::string description);
    static LocalTunnelError bodyTooLarge(std::int64_t limit);
    static LocalTunnelError malformedResponse();

    /// A remote refusal after which the share is gone: unknown, expired, over quota, or not allowed.
    bool endsShare() const;
    /// A remote report that the server behind the share does not answer.
    bool upstreamDown() const;
    /// The localised text for the user.
    std::string userMessage() const;
    /// The localised text of a remote error code; a general text for codes it does not know.
    static std::string fallbackMessage(std::string_view code);
    /// The Chinese key of `fallbackMessage`, before localisation.
    static std::string_view fallbackKey(std::string_view code);

    friend bool operator==(const LocalTunnelError& a, const LocalTunnelError& b) {
        return a.code == b.code && a.remoteCode == b.remoteCode && a.message == b.message &&
               a.limit == b.limit;
    }

    Code code;
    std::string remoteCode;
    std::string message;
    std::int64_t limit = 0;

private:
    LocalTunnelError(Code c, std::string remoteCode, std::string message, std::int64_t limit);
};

} // namespace zentrova::kit
