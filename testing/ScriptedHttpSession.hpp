#pragma once
// An HTTP session that answers from a script and records what it was sent: each request takes the
// next scripted step (an answer, a transport failure, or no answer until cancelled).

#include "platform/Json.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrova::testing {

class ScriptedHttpSession final : public platform::HttpSession {
public:
    using Step = std::function<platform::HttpResponse(const platform::HttpRequest&)>;

    /// The next request gets `status` with `body`.
    void answer(int status, std::string body = {}) {
        push([status, body](const platform::HttpRequest&) {
            platform::HttpResponse response;
            response.status = status;
            response.body = body;
            return response;
        });
    }
    void answerJSON(int status, const platform::Json& body) { answer(status, body.dump()); }
    /// The next request fails in transport with `code`.
    void fail(platform::URLError::Code code) {
        push([code](const platform::HttpRequest&) -> platform::HttpResponse {
            throw platform::URLError(code, "scripted failure");
        });
    }
    /// The next request never answers; the awaiting task has to be cancelled.
    void hang() { push(nullptr); }
    void push(Step step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }

    platform::Async<platform::HttpResponse> data(platform::HttpRequest request) override {
        Step step;
        bool scripted = false;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (!steps_.empty()) {
                scripted = true;
                step = std::move(steps_.front());
                steps_.pop_front();
            }
        }
        if (!scripted)
            throw std::logic_error("no answer scripted for " + request.url.string());
        if (!step)
            co_await platform::SystemSleeper::shared().sleep(std::chrono::hours(1));
        co_return step(request);
    }
    const platform::HttpSessionConfiguration& configuration() const override { return configuration_; }

    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    /// The JSON body of request `index`.
    platform::Json body(std::size_t index) const {
        return platform::Json::parse(requests().at(index).body.value());
    }

private:
    mutable std::mutex mutex_;
    std::deque<Step> steps_;
    std::vector<platform::HttpRequest> requests_;
    platform::HttpSessionConfiguration configuration_{};
};

} // namespace zentrova::testing
