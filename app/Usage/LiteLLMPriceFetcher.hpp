#pragma once
// Downloads the public model price list through the one request path for requests beside the relay's
// routes (`PeltoAPI::exchange`): a 2xx answer with a body of at most 16 MiB, anything else a bad
// response.

#include "app/Usage/UsagePriceFetching.hpp"
#include "platform/Url.hpp"

#include <chrono>
#include <cstddef>
#include <memory>

namespace zentrova::platform {
class HttpSession;
}

namespace zentrova::app {

class LiteLLMPriceFetcher final : public UsagePriceFetching {
public:
    static constexpr std::size_t maxBodyBytes = 16u * 1024 * 1024;

    LiteLLMPriceFetcher(platform::Url url, std::chrono::milliseconds timeout,
                        std::shared_ptr<platform::HttpSession> session);
    platform::Async<std::string> fetchLiteLLM() const override;

private:
    platform::Url url_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<platform::HttpSession> session_;
};

} // namespace zentrova::app
