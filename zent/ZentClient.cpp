#include "zent/ZentClient.hpp"

#include "platform/runtime/Cancellation.hpp"
#include "zent/ZentStatus.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zentrova::zent {

ZentClientError::ZentClientError(Kind k, domain::ZentRpcFailure f, std::string why, const std::string& text)
    : Error(text)
    , kind(k)
    , failure(std::move(f))
    , reason(std::move(why)) {}

ZentClientError ZentClientError::hostOffline(std::string reason) {
    std::string text = "assistant host offline: " + reason;
    return ZentClientError(Kind::hostOffline, {}, std::move(reason), text);
}

ZentClientError ZentClientError::rpc(domain::ZentRpcFailure failure) {
    // The code is the computer's word; its message stays out of the error's text, which may reach a log.
    std::string text = "assistant call failed: " + failure.code;
    return ZentClientError(Kind::rpc, std::move(failure), {}, text);
}

ZentClientError ZentClientError::malformedResponse() {
    return ZentClientError(Kind::malformedResponse, {}, {}, "assistant answer is malformed");
}

std::optional<std::string> ZentClientError::safeMessage() const {
    if (kind == Kind::rpc &&
        failure.code == domain::zentRpcErrorCodes.name(domain::ZentRpcErrorCode::requestFailed) &&
        !failure.message.empty())
        return failure.message;
    return std::nullopt;
}

namespace {

/// True when every number in the value is finite (nlohmann would write the others as null).
bool zentParamsWritable(const platform::Json& value) {
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& element : value)
            if (!zentParamsWritable(element))
                return false;
    }
    return !value.is_discarded();
}

} // namespace

std::string ZentClient::paramsText(const platform::Json& params) {
    if (!params.is_object() || !zentParamsWritable(params))
        return "{}";
    try {
        return platform::json::writeCompact(params);
    } catch (const std::exception&) {
        return "{}"; // text that is not UTF-8, or nesting too deep
    }
}

platform::Json ZentClient::scoped(const std::string& assistant, platform::Json params) {
    if (!params.is_object())
        params = platform::Json::object();
    params["assistant"] = assistant;
    return params;
}

platform::Async<std::string> ZentClient::send(std::string machineID, std::string method,
                                              const platform::Json& params,
                                              std::optional<double> deadline) const {
    // Built before the await: g++ 12 mishandles temporaries inside a co_await's operands.
    std::function<platform::Async<std::string>()> operation =
        [transport = transport, machineID = std::move(machineID), method = std::move(method),
         text = paramsText(params)]() { return transport(machineID, method, text); };
    std::exception_ptr failure;
    try {
        auto bytes = co_await withTimeout(timing, deadline.value_or(timeout), std::move(operation));
        co_return bytes;
    } catch (...) {
        failure = std::current_exception();
    }
    if (platform::isCancellation(failure))
        throw platform::CancellationError();
    try {
        std::rethrow_exception(failure);
    } catch (const ZentClientError&) {
        throw;
    } catch (const std::exception& e) {
        throw ZentClientError::hostOffline(e.what());
    } catch (...) {
        throw ZentClientError::hostOffline("unknown failure");
    }
}

platform::Async<ZentStatus> ZentClient::status(std::string machineID) const {
    return call<ZentStatus>(std::move(machineID),
                            std::string(domain::ZentRPC::methodNames.name(domain::ZentRPC::Method::status)),
                            platform::Json::object());
}

platform::Async<std::string>
ZentClient::withTimeout(ZentTiming timing, double seconds,
                        std::function<platform::Async<std::string>()> operation) {
    std::optional<std::chrono::nanoseconds> span;
    if (std::isfinite(seconds)) {
        // A deadline beyond what the clock can count is clamped rather than wrapped around.
        constexpr double longest = 1e9 * 60 * 60 * 24 * 365 * 100;
        span = std::chrono::nanoseconds(static_cast<std::int64_t>(std::clamp(seconds * 1e9, -1.0, longest)));
    }
    auto bytes = co_await ZentDeadline::race<std::string>(timing, span, std::move(operation));
    if (!bytes)
        throw ZentClientError::hostOffline("timeout");
    co_return std::move(*bytes);
}

platform::Json ZentClient::answerObject(std::string_view bytes) {
    auto parsed = platform::json::tryParse(bytes);
    if (!parsed || !parsed->is_object())
        throw ZentClientError::malformedResponse();
    return std::move(*parsed);
}

bool ZentClient::isSuccess(const platform::Json& answer) {
    auto it = answer.find("ok");
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

domain::ZentRpcFailure ZentClient::failure(const platform::Json& answer) {
    auto text = [&](const char* key) -> const std::string* {
        auto it = answer.find(key);
        return it != answer.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    domain::ZentRpcFailure out;
    const std::string* code = text("code");
    out.code = code ? *code : std::string(domain::zentRpcErrorCodes.name(domain::ZentRpcErrorCode::internal));
    if (const std::string* message = text("message"))
        out.message = *message;
    else if (const std::string* error = text("error"))
        out.message = *error;
    return out;
}

} // namespace zentrova::zent
