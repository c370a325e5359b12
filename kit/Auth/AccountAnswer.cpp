/*
 * Guards the two points where raw text of an answer becomes a value: parse turns the JSON
 * library's exception into an AccountError, and secret checks the text's form before decoding it
 * and its length afterwards.
 */
#include "kit/Auth/AccountAnswer.hpp"

#include "kit/Crypto/Base64Coding.hpp"

namespace zentrova::kit {

namespace {

/// Standard alphabet, padded to whole groups of four, no white space: what the service writes.
bool isPaddedBase64(std::string_view text) {
    // Empty text must be refused here: it passes the modulo test, and the padding loop would then
    // read before its start.
    if (text.empty() || text.size() % 4 != 0)
        return false;
    auto end = text.size();
    // At most two '=' are dropped, so "AAA=" leaves three characters to check, while "A===" keeps
    // one '=' that fails the alphabet test.
    for (int padding = 0; padding < 2 && text[end - 1] == '='; ++padding)
        --end;
    for (std::size_t i = 0; i < end; ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        if (!alphabet)
            return false;
    }
    return true;
}

} // namespace

platform::Json AccountAnswer::parse(std::string_view bytes) {
    try {
        return platform::json::parse(bytes);
    } catch (const platform::JsonError&) {
        throw AccountError(AccountError::Code::invalidResponse);
    }
}

std::string AccountAnswer::secret(std::string_view base64) {
    if (!isPaddedBase64(base64))
        throw AccountError(AccountError::Code::invalidResponse);
    platform::Bytes bytes;
    try {
        bytes = Base64Coding::decode(base64);
    } catch (const Base64CodingError&) {
        throw AccountError(AccountError::Code::invalidResponse);
    }
    // 32 bytes take 44 characters with one '='; well-formed text of another length gets this far
    // and is refused.
    if (bytes.size() != 32)
        throw AccountError(AccountError::Code::invalidResponse);
    return platform::textOf(bytes);
}

} // namespace zentrova::kit
