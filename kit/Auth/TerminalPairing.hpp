#pragma once
// The signed-in phone's half of the QR login: it reads the text that a waiting computer shows,
// "pelto://terminal?" followed by the computer's login public key, seals the account secret to that
// key and hands the answer to the relay, which passes it on to the computer.

#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/TerminalPairingError.hpp"
#include "kit/Auth/TerminalPairingRequest.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Models/SuccessResponse.hpp"
#include "platform/runtime/Async.hpp"

#include <string_view>

namespace zentrova::kit {

struct TerminalPairing {
    /// Compared case-sensitively; nothing before it is trimmed.
    static constexpr std::string_view urlPrefix = "pelto://terminal?";
    static constexpr std::string_view responsePath = "/v1/auth/response";

    /// The request of a scanned text. Throws TerminalPairingError: invalidURL when the text does not
    /// begin with the prefix, invalidPublicKeyLength when what follows is not Base64 (either alphabet,
    /// padding optional, white space ignored) of exactly 32 bytes.
    static TerminalPairingRequest parse(std::string_view text);

    /// Seals the account secret to the computer's key and posts it to "/v1/auth/response" through the
    /// relay client; returns the relay's answer without judging its `success`. Throws
    /// KeyDerivationError or BoxError before anything is sent, then the relay client's errors.
    /// `accountKeys` must stay alive until the operation has finished.
    static platform::Async<SuccessResponse> approve(TerminalPairingRequest request,
                                                    const AccountKeys& accountKeys, PeltoAPI api);
};

} // namespace zentrova::kit
