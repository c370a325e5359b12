#pragma once
// Decoding the records of a JSON list one by one, so that one malformed record costs only itself:
// the records that decode come back in order, the others go to an optional failure callback.
// Include only from .cpp files: it brings in nlohmann::json.

#include "platform/Json.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct RecordDecoder {
    /// Called with the zero-based position of a record that failed and the error its decoding raised.
    using FailureCallback = std::function<void(std::size_t position, const std::exception& error)>;

    /// Each buffer holds one JSON document; yields those that decode as `Record`, in input order.
    /// Never throws.
    template <typename Record>
    static std::vector<Record> decodeArray(const std::vector<std::string>& documents,
                                           const FailureCallback& onFailure = {}) {
        std::vector<Record> out;
        for (std::size_t i = 0; i < documents.size(); ++i) {
            try {
                out.push_back(platform::json::parse(documents[i]).get<Record>());
            } catch (const std::exception& error) {
                if (onFailure)
                    onFailure(i, error);
            }
        }
        return out;
    }

    /// The elements of the array under `elementsKey` of the JSON object in `body` that decode as
    /// `Record`, in array order. Throws JsonError(malformed) for a body that is not a JSON object or
    /// array, JsonError(missingKey) with "Missing <key>" when the top level is no object holding the
    /// key, and JsonError(wrongType) with "<key> is not an array" when the value under it is no array.
    template <typename Record>
    static std::vector<Record> decodeSkippingInvalid(std::string_view body, std::string_view elementsKey,
                                                     const FailureCallback& onFailure = {}) {
        return decodeElements<Record>(parseDocument(body), elementsKey, onFailure);
    }

    /// `decodeSkippingInvalid` on a document that is already parsed.
    template <typename Record>
    static std::vector<Record> decodeElements(const platform::Json& document, std::string_view elementsKey,
                                              const FailureCallback& onFailure = {}) {
        const platform::Json& elements = elementsOf(document, elementsKey);
        std::vector<Record> out;
        out.reserve(elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            try {
                out.push_back(elements[i].get<Record>());
            } catch (const std::exception& error) {
                if (onFailure)
                    onFailure(i, error);
            }
        }
        return out;
    }

    /// `body` parsed; its top level must be an object or an array.
    static platform::Json parseDocument(std::string_view body);
    /// The array under `elementsKey` of `document`, with the errors of `decodeSkippingInvalid`.
    static const platform::Json& elementsOf(const platform::Json& document, std::string_view elementsKey);
};

} // namespace zentrova::kit
