#pragma once
// Test doubles of the direct link: a socket that plays a script of incoming frames and records what
// the client sends, an HTTP transport that answers from a list, and a runner of one coroutine on a
// main queue.

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "watchdirect/SocketIOLite.hpp"
#include "watchdirect/WatchDirectClient.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace zentrova::watchdirect::directtest {

/// Hands out its frames in order; once they run out, a receive waits until the socket is closed and
/// then fails as a closed connection does.
class ScriptedSocket final : public WatchDirectSocket {
public:
    explicit ScriptedSocket(std::vector<std::string> frames = {})
        : frames_(frames.begin(), frames.end()) {}

    platform::Async<void> open(const platform::Url& url) override {
        std::lock_guard guard(lock_);
        opened.push_back(url);
        if (closes > 0)
            throw SocketIOLiteError(SocketIOLiteError::Code::closed);
        co_return;
    }
    platform::Async<void> send(std::string text) override {
        std::lock_guard guard(lock_);
        if (closes > 0)
            throw SocketIOLiteError(SocketIOLiteError::Code::closed);
        sent.push_back(std::move(text));
        co_return;
    }
    platform::Async<std::string> receive() override {
        {
            std::lock_guard guard(lock_);
            if (closes > 0)
                throw SocketIOLiteError(SocketIOLiteError::Code::closed);
            if (!frames_.empty()) {
                std::string frame = std::move(frames_.front());
                frames_.pop_front();
                co_return frame;
            }
            ++waitingReceives;
        }
        co_await closed_.wait();
        throw SocketIOLiteError(SocketIOLiteError::Code::closed);
    }
    void close() override {
        std::lock_guard guard(lock_);
        ++closes;
        closed_.set();
    }

    std::vector<platform::Url> opened;
    std::vector<std::string> sent;
    int closes = 0;
    int waitingReceives = 0;

private:
    std::mutex lock_;
    std::deque<std::string> frames_;
    platform::OneShotEvent closed_;
};

/// Answers each request with the next answer of its list (status 500 once they run out) and keeps
/// every request.
class ScriptedHTTP final : public WatchDirectHTTP {
public:
    platform::Async<platform::HttpResponse> send(platform::HttpRequest request) override {
        requests.push_back(request);
        if (answers.empty()) {
            platform::HttpResponse failure;
            failure.status = 500;
            co_return failure;
        }
        platform::HttpResponse response = std::move(answers.front());
        answers.pop_front();
        co_return response;
    }
    void answer(int status, std::string body = "{}") {
        platform::HttpResponse response;
        response.status = status;
        response.body = std::move(body);
        answers.push_back(std::move(response));
    }

    std::deque<platform::HttpResponse> answers;
    std::vector<platform::HttpRequest> requests;
};

/// The outcome of one coroutine run to its end on a main queue.
template <typename T>
struct Ran {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    platform::TaskHandle handle;
};

template <typename T>
std::shared_ptr<Ran<T>> start(platform::MainQueue& queue, std::function<platform::Async<T>()> body) {
    auto ran = std::make_shared<Ran<T>>();
    ran->handle = platform::Runtime::spawn(
        queue.executor(),
        [ran, body]() -> platform::Async<void> {
            if constexpr (std::is_void_v<T>) {
                co_await body();
                ran->value.emplace(true);
            } else {
                ran->value.emplace(co_await body());
            }
        },
        [ran](std::exception_ptr e) {
            ran->error = e;
            ran->done = true;
        });
    return ran;
}

/// Rethrows the run's error, so that a test can check its type with EXPECT_THROW or a catch.
template <typename T>
void rethrowIfFailed(const Ran<T>& ran) {
    if (ran.error)
        std::rethrow_exception(ran.error);
}

} // namespace zentrova::watchdirect::directtest
