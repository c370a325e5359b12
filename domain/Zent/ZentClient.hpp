#pragma once
// The answer side of the assistant client: the reply envelope of every remote call. An answer is one
// JSON object; "ok" true means the result's own keys stand beside it, anything else is a failure read
// from "code", "message" and "error".

#include "domain/Zent/ZentRPC.hpp"
#include "platform/Error.hpp"
#include "platform/Json.hpp"

#include <string>
#include <string_view>

namespace zentrova::domain {

class ZentClientError : public Error {
public:
    enum class Kind {
        /// The computer answered with a failure object.
        rpc,
        /// The answer is not a JSON object, or a success answer does not decode into the result.
        malformedResponse,
    };

    static ZentClientError rpc(ZentRpcFailure failure);
    static ZentClientError malformedResponse();

    Kind kind;
    /// The failure of an `rpc` error; empty otherwise.
    ZentRpcFailure failure;

    friend bool operator==(const ZentClientError& a, const ZentClientError& b) {
        return a.kind == b.kind && a.failure == b.failure;
    }

private:
    ZentClientError(Kind kind, ZentRpcFailure failure, const std::string& text);
};

struct ZentClient {
    /// The object of an answer, or throws malformedResponse for anything else.
    static platform::Json answerObject(std::string_view bytes);
    /// The failure that a non-success answer object stands for.
    static ZentRpcFailure failure(const platform::Json& answer);
    /// True when the answer's "ok" is JSON true.
    static bool isSuccess(const platform::Json& answer);

    /// The result of one answer: T decoded from the whole object when "ok" is true; otherwise throws
    /// rpc with the answer's failure, and malformedResponse when the answer is no object or does not
    /// decode.
    template <typename T>
    static T decode(std::string_view bytes) {
        platform::Json answer = answerObject(bytes);
        if (!isSuccess(answer))
            throw ZentClientError::rpc(failure(answer));
        try {
            return T::decode(answer);
        } catch (const platform::JsonError&) {
            throw ZentClientError::malformedResponse();
        }
    }
};

} // namespace zentrova::domain
