#pragma once
// The relay client's one error type: a transport failure, an HTTP status with the server's text, an
// answer that did not decode, or one of the payload-free failures of a request.

#include "platform/Error.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

class PeltoAPIError : public Error {
public:
    enum class Code { network, http, decoding, invalidURL, invalidResponse, unauthorized, conflictingQuery };

    /// A URL-loading failure with its error code.
    static PeltoAPIError network(int urlErrorCode);
    /// A non-success HTTP status with the server's text, when it sent one.
    static PeltoAPIError http(int status, std::optional<std::string> text = std::nullopt);
    /// An answer that did not decode, with the decoder's description.
    static PeltoAPIError decoding(std::string text);
    /// One of the cases that carry nothing: invalidURL, invalidResponse, unauthorized, conflictingQuery.
    explicit PeltoAPIError(Code code);

    Code code;
    int urlErrorCode = 0;
    int status = 0;
    /// The server's text of `http`, the description of `decoding`.
    std::optional<std::string> text;

    /// Case by case: `network` compares the codes, `http` status and text, `decoding` the text.
    friend bool operator==(const PeltoAPIError& a, const PeltoAPIError& b);

private:
    PeltoAPIError(Code code, std::string message);
};

} // namespace zentrova::kit
