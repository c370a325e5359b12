#pragma once
// The relay's copy of the user's notification rules, one versioned document per account at
// "/v1/kx/notify-rules". The rule document and its envelope are the notification rules' own types;
// these calls only move them (the envelope decodes from {"version", "rules"}, the rules encode to
// the document object).

#include "kit/API/PeltoAPIRequest.hpp"

namespace zentrova::kit {

template <typename Envelope>
platform::Async<Envelope> PeltoAPI::notifyRules() const {
    std::vector<QueryItem> noQuery;
    std::string method = "GET";
    std::string path = "/v1/kx/notify-rules";
    auto answer = co_await requestWithMeta<Envelope>(method, path, noQuery, std::nullopt, false, true);
    co_return std::move(answer.value);
}

template <typename Envelope, typename Rules>
platform::Async<Envelope> PeltoAPI::putNotifyRules(Rules rules) const {
    platform::OrderedJson body = platform::OrderedJson::object();
    body["rules"] = platform::OrderedJson(platform::Json(rules));
    std::optional<std::string> encoded = encodeBody(body);
    std::vector<QueryItem> noQuery;
    std::string method = "PUT";
    std::string path = "/v1/kx/notify-rules";
    auto answer = co_await requestWithMeta<Envelope>(method, path, noQuery, encoded, false, false);
    co_return std::move(answer.value);
}

} // namespace zentrova::kit
