#pragma once
// The answer to an HTTP request: status, header fields of the final answer and the whole body.

#include "platform/Url.hpp"
#include "platform/http/HttpHeaders.hpp"

#include <string>

namespace zentrova::platform {

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
    /// The URL that answered (after redirects).
    Url url;
};

} // namespace zentrova::platform
