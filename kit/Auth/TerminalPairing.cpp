#include "kit/Auth/TerminalPairing.hpp"

#include "kit/API/PeltoAPIRequest.hpp"
#include "kit/Auth/TerminalResponseRequest.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/TerminalAuthAnswer.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

TerminalPairingRequest TerminalPairing::parse(std::string_view text) {
    if (!text.starts_with(urlPrefix))
        throw TerminalPairingError(TerminalPairingError::Code::invalidURL);
    auto keyText = text.substr(urlPrefix.size());
    if (keyText.empty())
        throw TerminalPairingError(TerminalPairingError::Code::invalidPublicKeyLength);
    platform::Bytes key;
    try {
        key = Base64Coding::decode(keyText, Base64Variant::base64url);
    } catch (const Base64CodingError&) {
        throw TerminalPairingError(TerminalPairingError::Code::invalidPublicKeyLength);
    }
    if (key.size() != 32)
        throw TerminalPairingError(TerminalPairingError::Code::invalidPublicKeyLength);
    return TerminalPairingRequest{std::move(key)};
}

platform::Async<SuccessResponse> TerminalPairing::approve(TerminalPairingRequest request,
                                                          const AccountKeys& accountKeys, PeltoAPI api) {
    const auto answer = TerminalAuthAnswer::v1(accountKeys.masterSecret(), request.publicKey);
    const TerminalResponseRequest body{Base64Coding::encode(request.publicKey), Base64Coding::encode(answer)};
    const platform::OrderedJson json = body.toJSON();
    co_return co_await api.post<SuccessResponse>(std::string(responsePath), json);
}

} // namespace zentrova::kit
