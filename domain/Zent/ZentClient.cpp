/*
 * Turns the raw bytes of an assistant call into a JSON object and reads its outcome.
 * `answerObject` comes first, as the other two look up keys in an object; when `isSuccess` is
 * false, `failure` extracts the details that `ZentClientError::rpc` can carry.
 */
#include "domain/Zent/ZentClient.hpp"

namespace zentrova::domain {

ZentClientError::ZentClientError(Kind k, ZentRpcFailure f, const std::string& text)
    : Error(text)
    , kind(k)
    , failure(std::move(f)) {}

ZentClientError ZentClientError::rpc(ZentRpcFailure failure) {
    // The code is the computer's word; its message stays out of the error's text, which may reach a log.
    std::string text = "assistant call failed: " + failure.code;
    // `text` is built in its own statement, before the move, because it reads `failure.code`.
    return ZentClientError(Kind::rpc, std::move(failure), text);
}

ZentClientError ZentClientError::malformedResponse() {
    return ZentClientError(Kind::malformedResponse, {}, "assistant answer is malformed");
}

platform::Json ZentClient::answerObject(std::string_view bytes) {
    auto parsed = platform::json::tryParse(bytes);
    if (!parsed || !parsed->is_object())
        throw ZentClientError::malformedResponse();
    return std::move(*parsed);
}

bool ZentClient::isSuccess(const platform::Json& answer) {
    auto it = answer.find("ok");
    // Only a boolean true counts; a missing "ok", 1 or "true" as a string is a failure.
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

ZentRpcFailure ZentClient::failure(const platform::Json& answer) {
    // Returns a pointer into `answer`, or null when the key is absent or not a string.
    auto text = [&](const char* key) -> const std::string* {
        auto it = answer.find(key);
        return it != answer.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    ZentRpcFailure out;
    const std::string* code = text("code");
    out.code = code ? *code : std::string(zentRpcErrorCodes.name(ZentRpcErrorCode::internal));
    // "message" wins over "error", which is also used when "message" is not a string.
    if (const std::string* message = text("message"))
        out.message = *message;
    else if (const std::string* error = text("error"))
        out.message = *error;
    return out;
}

} // namespace zentrova::domain
