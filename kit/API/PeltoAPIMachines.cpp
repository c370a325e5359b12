// The account-level endpoints of the relay client: the account's machines, this device's push token
// and the answer to a terminal's login request.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/API/MachineList.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/API/PeltoAPIRequest.hpp"
#include "kit/API/SuccessAnswer.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Models/MachineEnvelope.hpp"

namespace zentrova::kit {

using platform::Async;
using platform::OrderedJson;

namespace {

std::string machinePath(std::string_view id) {
    return "/v1/machines/" + PeltoAPI::encodedPathSegment(id);
}

} // namespace

Async<std::vector<Machine>> PeltoAPI::machines() const {
    std::vector<QueryItem> noQuery;
    std::string method = "GET";
    std::string path = "/v1/machines";
    auto answer = co_await requestWithMeta<MachineList>(method, path, noQuery, std::nullopt, false, false);
    co_return std::move(answer.value.machines);
}

Async<Machine> PeltoAPI::machine(std::string id) const {
    auto path = machinePath(id);
    std::vector<QueryItem> noQuery;
    std::string method = "GET";
    auto answer = co_await requestWithMeta<MachineEnvelope>(method, path, noQuery, std::nullopt, true, false);
    co_return std::move(answer.value.machine);
}

Async<SuccessResponse> PeltoAPI::deleteMachine(std::string id) const {
    auto path = machinePath(id);
    std::vector<QueryItem> noQuery;
    std::string method = "DELETE";
    auto answer = co_await requestWithMeta<SuccessAnswer>(method, path, noQuery, std::nullopt, true, false);
    co_return std::move(answer.value.response);
}

Async<SuccessResponse> PeltoAPI::registerPushToken(std::string token) const {
    OrderedJson body = OrderedJson::object();
    body["token"] = token;
    auto answer = co_await post<SuccessAnswer>("/v1/push-tokens", body);
    co_return std::move(answer.response);
}

Async<SuccessResponse> PeltoAPI::deletePushToken(std::string token) const {
    // One path piece: everything but letters, digits and "-_.~" percent-encoded; an empty token or
    // one of dots only would name the collection or another route and is refused.
    auto path = "/v1/push-tokens/" + encodedPathSegment(token);
    std::vector<QueryItem> noQuery;
    std::string method = "DELETE";
    auto answer = co_await requestWithMeta<SuccessAnswer>(method, path, noQuery, std::nullopt, true, false);
    co_return std::move(answer.value.response);
}

Async<SuccessResponse> PeltoAPI::approveTerminal(platform::Bytes publicKey, platform::Bytes answer) const {
    OrderedJson body = OrderedJson::object();
    body["publicKey"] = Base64Coding::encode(publicKey);
    body["response"] = Base64Coding::encode(answer);
    auto result = co_await post<SuccessAnswer>("/v1/auth/response", body);
    co_return std::move(result.response);
}

} // namespace zentrova::kit
