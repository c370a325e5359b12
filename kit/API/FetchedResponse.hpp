#pragma once
// One successful relay answer: the body, its 2xx status and the server's clock from its Date header.

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::kit {

struct FetchedResponse {
    std::string data;
    int status = 0;
    std::optional<std::chrono::system_clock::time_point> serverDate;

    friend bool operator==(const FetchedResponse&, const FetchedResponse&) = default;
};

} // namespace zentrova::kit
