#pragma once
// A SuccessResponse as the relay client reads it from an answer: an empty body stands for the value
// with every field absent, any other body must be a JSON object.

#include "kit/Models/SuccessResponse.hpp"
#include "platform/JsonFwd.hpp"

namespace zentrova::kit {

struct SuccessAnswer {
    SuccessResponse response;

    static SuccessAnswer empty() { return {}; }
};

inline void from_json(const platform::Json& j, SuccessAnswer& v) {
    from_json(j, v.response);
}

} // namespace zentrova::kit
