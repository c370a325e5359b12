#pragma once
// Makes FakeSocketIOClient connections for the code under test and keeps them for the test.

#include "testing/FakeSocketIOClient.hpp"

#include <memory>
#include <vector>

namespace zentrova::testing {

/// Makes fake clients and keeps each one it made, newest last.
struct FakeSocketFactory {
    std::vector<std::shared_ptr<FakeSocketIOClient>> made;
    bool swallowAcks = false;

    platform::SocketIOClientFactory factory() {
        return [this](const platform::Url& url, const platform::SocketIOOptions& options) {
            auto client = std::make_shared<FakeSocketIOClient>(url, options);
            client->swallowAcks = swallowAcks;
            made.push_back(client);
            return std::static_pointer_cast<platform::SocketIOClient>(client);
        };
    }
    FakeSocketIOClient& last() { return *made.back(); }
};

} // namespace zentrova::testing
