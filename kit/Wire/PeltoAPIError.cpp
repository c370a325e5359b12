/*
 * Builds the relay client's errors so that the base Error's text and the typed fields agree. The
 * public constructor takes its text from describe(), while the three factories compose a text that
 * includes the payload, hand it to the private constructor and then fill in the fields of their
 * case. Equality compares the case first and then that case's payload, so the message takes no
 * part in it.
 */
#include "kit/Wire/PeltoAPIError.hpp"

namespace zentrova::kit {

namespace {

const char* describe(PeltoAPIError::Code code) {
    switch (code) {
    case PeltoAPIError::Code::network:
        return "network";
    case PeltoAPIError::Code::http:
        return "http";
    case PeltoAPIError::Code::decoding:
        return "decoding";
    case PeltoAPIError::Code::invalidURL:
        return "invalidURL";
    case PeltoAPIError::Code::invalidResponse:
        return "invalidResponse";
    case PeltoAPIError::Code::unauthorized:
        return "unauthorized";
    case PeltoAPIError::Code::conflictingQuery:
        return "conflictingQuery";
    }
    return "PeltoAPIError";
}

} // namespace

PeltoAPIError::PeltoAPIError(Code c)
    : PeltoAPIError(c, describe(c)) {}

PeltoAPIError::PeltoAPIError(Code c, std::string message)
    : Error(std::move(message))
    , code(c) {}

PeltoAPIError PeltoAPIError::network(int urlErrorCode) {
    PeltoAPIError e(Code::network, "network(" + std::to_string(urlErrorCode) + ")");
    e.urlErrorCode = urlErrorCode;
    return e;
}

PeltoAPIError PeltoAPIError::http(int status, std::optional<std::string> text) {
    // With status 404 and the text "gone" the message is "http(404, gone)"; without a text it is
    // "http(404)".
    PeltoAPIError e(Code::http,
                    "http(" + std::to_string(status) + (text ? ", " + *text : std::string()) + ")");
    e.status = status;
    e.text = std::move(text);
    return e;
}

PeltoAPIError PeltoAPIError::decoding(std::string text) {
    PeltoAPIError e(Code::decoding, "decoding(" + text + ")");
    // Moved only after the message above has copied it; the other way round the message would be
    // built from a moved-from string.
    e.text = std::move(text);
    return e;
}

bool operator==(const PeltoAPIError& a, const PeltoAPIError& b) {
    if (a.code != b.code)
        return false;
    switch (a.code) {
    case PeltoAPIError::Code::network:
        return a.urlErrorCode == b.urlErrorCode;
    case PeltoAPIError::Code::http:
        return a.status == b.status && a.text == b.text;
    case PeltoAPIError::Code::decoding:
        return a.text == b.text;
    default:
        return true;
    }
}

} // namespace zentrova::kit
