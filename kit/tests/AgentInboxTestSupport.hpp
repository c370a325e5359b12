#pragma once
// The relay client as the inbox's transport, with hooks the inbox tests need: a gate that holds
// listings until the test opens it, a rival writer that runs before each of our writes, and a
// switch that makes writes fail as a dropped connection does.

#include "kit/API/PeltoAPI.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "testing/TestEnvironment.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

namespace zentrova::kit::testing {

/// Holds awaiting tasks until `open`.
class ListGate {
public:
    explicit ListGate(const platform::Executor& executor)
        : timer_(executor, std::chrono::steady_clock::time_point::max()) {}
    platform::Async<void> wait() {
        ++waiting;
        if (!opened_) {
            boost::system::error_code ignored;
            co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
        }
        --waiting;
    }
    void open() {
        opened_ = true;
        timer_.cancel();
    }
    int waiting = 0;

private:
    boost::asio::steady_timer timer_;
    bool opened_ = false;
};

class InboxTransport final : public UsageKeyValueTransport {
public:
    explicit InboxTransport(PeltoAPI client)
        : api_(std::move(client)) {}

    platform::Async<std::optional<KeyValueEntry>> get(std::string key) const override {
        co_return co_await api_.get(key);
    }
    platform::Async<std::vector<KeyValueEntry>> list(std::string prefix, int limit) const override {
        auto entries = co_await api_.list(prefix, limit);
        if (!gates.empty()) {
            auto gate = gates.front();
            gates.pop_front();
            co_await gate->wait();
        }
        co_return entries;
    }
    platform::Async<KeyValuePutResult> put(std::string key, std::string value,
                                           std::int64_t expected) const override {
        if (failWrites)
            throw PeltoAPIError::network(-1005);
        if (rival) {
            auto write = rival;
            co_await write(key);
        }
        co_return co_await api_.put(key, value, expected);
    }
    platform::Async<KeyValuePutResult> remove(std::string key, std::int64_t expected) const override {
        co_return co_await api_.remove(key, expected);
    }

    /// Each listing takes the next gate, after the relay answered.
    mutable std::deque<std::shared_ptr<ListGate>> gates;
    /// Runs before each write, with the key (another device writing meanwhile).
    std::function<platform::Async<void>(std::string)> rival;
    bool failWrites = false;

private:
    PeltoAPI api_;
};

inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Runs the Node helper that seals and opens the inbox documents as a computer and another device do.
inline std::string inboxNode(const std::vector<std::string>& arguments) {
    std::string command =
        "node " +
        shellQuoted(
            (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/inbox-documents.js").string());
    for (const auto& argument : arguments)
        command += " " + shellQuoted(argument);
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

} // namespace zentrova::kit::testing
