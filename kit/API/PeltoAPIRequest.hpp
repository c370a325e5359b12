#pragma once
// The typed relay pipeline: `PeltoAPI::requestWithMeta`, `post` and the tolerant answer decoding.
// Include it in the .cpp files of endpoint operations (it brings in the JSON library).

#include "kit/API/PeltoAPI.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Json.hpp"

#include <concepts>
#include <optional>
#include <type_traits>

namespace zentrova::kit {

/// A type that decodes itself leniently from an answer body (the relay's pages).
template <typename T>
concept TolerantResponse = requires(std::string_view body, const PeltoAPILogger& logger) {
    { T::decode(body, logger) } -> std::same_as<T>;
};

/// A type with a value that an empty answer body stands for.
template <typename T>
concept EmptyResponse = requires {
    { T::empty() } -> std::same_as<T>;
};

namespace detail {
template <typename T>
struct OptionalValue {
    static constexpr bool isOptional = false;
};
template <typename T>
struct OptionalValue<std::optional<T>> {
    static constexpr bool isOptional = true;
    using Value = T;
};
} // namespace detail

template <typename T>
T PeltoAPI::decode(std::string_view body, const PeltoAPILogger& logger, std::string_view method,
                   std::string_view path) {
    if constexpr (TolerantResponse<T>) {
        return T::decode(body, logger);
    } else {
        if constexpr (EmptyResponse<T>) {
            if (body.empty())
                return T::empty();
        }
        try {
            auto json = platform::json::parse(body);
            if constexpr (detail::OptionalValue<T>::isOptional) {
                if (json.is_null())
                    return std::nullopt;
                return json.template get<typename detail::OptionalValue<T>::Value>();
            } else if constexpr (std::is_same_v<T, platform::Json>) {
                return json; // the document itself, not a copy of it
            } else {
                return json.template get<T>();
            }
        } catch (const std::exception& e) {
            logger.log("PeltoAPI decoding failed for " + std::string(method) + " " + std::string(path) +
                       ": " + e.what());
            throw PeltoAPIError::decoding(e.what());
        }
    }
}

template <typename T>
platform::Async<PeltoAPI::WithMeta<T>>
PeltoAPI::requestWithMeta(std::string method, std::string path, std::vector<QueryItem> query,
                          std::optional<std::string> body, bool preEncodedPath, bool failFast) const {
    auto fetched = co_await perform(method, path, query, std::move(body), preEncodedPath, failFast);
    WithMeta<T> result{decode<T>(fetched.data, logger, method, path), ResponseMeta{fetched.serverDate}};
    co_return result;
}

template <typename T>
platform::Async<T> PeltoAPI::post(std::string path, const platform::OrderedJson& body) const {
    std::optional<std::string> encoded = encodeBody(body);
    std::vector<QueryItem> noQuery;
    std::string method = "POST";
    auto result = co_await requestWithMeta<T>(method, path, noQuery, encoded, false, false);
    co_return std::move(result.value);
}

} // namespace zentrova::kit
