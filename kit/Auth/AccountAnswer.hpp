#pragma once
// Reading an answer of the account service: the body must be a JSON object whose required members
// are there with their kinds; any shortfall makes the whole answer unreadable, reported as
// AccountError(invalidResponse). No partial result leaves a reader.

#include "kit/Auth/AccountError.hpp"
#include "platform/Json.hpp"

#include <string_view>

namespace zentrova::kit {

struct AccountAnswer {
    /// `read(json)` on an object; its JsonError (and a non-object) become invalidResponse.
    template <typename Read>
    static auto read(const platform::Json& json, Read&& read) {
        try {
            platform::json::requireObject(json, "answer");
            return read(json);
        } catch (const platform::JsonError&) {
            throw AccountError(AccountError::Code::invalidResponse);
        }
    }
    /// The JSON of an answer's bytes; invalidResponse when they are not one JSON document.
    static platform::Json parse(std::string_view bytes);
    /// The 32 bytes of a standard Base64 text with its padding; invalidResponse for any other text
    /// or length.
    static std::string secret(std::string_view base64);
};

} // namespace zentrova::kit
