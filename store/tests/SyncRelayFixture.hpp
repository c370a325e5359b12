#pragma once
// The local relay with the relay client as the documents' transport, the account's keys, and the test
// phone: the Node helpers that seal and open account documents and purge documents as another device
// of the account does.

#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "platform/crypto/Bytes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::store::fixtures {

class SyncRelayFixture : public kit::testing::RelayEndpointFixture {
protected:
    static constexpr const char* token = "tok";

    static std::string hex(platform::ByteView bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (auto b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }

    /// Runs a helper of testing/relay with Node and returns what it printed.
    static std::string node(const std::string& script, const std::vector<std::string>& arguments) {
        auto quoted = [](const std::string& text) {
            std::string out = "'";
            for (char c : text)
                out += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return out + "'";
        };
        std::string command =
            "node " +
            quoted((zentrova::testing::TestEnvironment::sourceDir() / "testing/relay" / script).string());
        for (const auto& a : arguments)
            command += " " + quoted(a);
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
    /// The phone seals a JSON document with format byte `format` for `recipient`.
    static std::string phoneSeal(platform::ByteView recipient, const std::string& json, int format = 1) {
        return node("account-document.js", {"seal", hex(recipient), std::to_string(format), json});
    }
    static std::string phoneOpen(platform::ByteView secret, const std::string& value) {
        return node("account-document.js", {"open", hex(secret), value});
    }
    static std::string phoneSealPurge(platform::ByteView key, const std::string& json) {
        return node("purge-document.js", {"seal", hex(key), json});
    }
    static std::string phoneOpenPurge(platform::ByteView key, const std::string& value) {
        return node("purge-document.js", {"open", hex(key), value});
    }

    std::shared_ptr<kit::PeltoAPI> client() { return std::make_shared<kit::PeltoAPI>(api(token)); }

    std::optional<kit::KeyValueEntry> stored(const std::string& key) {
        auto c = client();
        return run<std::optional<kit::KeyValueEntry>>([&] { return c->get(key); });
    }
    void store(const std::string& key, const std::string& value) {
        auto c = client();
        const auto current = stored(key);
        run<kit::KeyValuePutResult>([&] { return c->put(key, value, current ? current->version : -1); });
    }
    /// The next `values.size()` reads of `key` are each followed by a rival write of the next value.
    void rival(const std::string& key, const std::vector<std::string>& values) {
        platform::Json body{{"token", token}, {"key", key}, {"values", values}};
        relay.request("POST", "/__relay/kv-rival", body.dump());
    }
    void conflictEncoding(const std::string& encoding) {
        relay.request("POST", "/__kv/conflict-encoding", R"({"encoding":")" + encoding + R"("})");
    }
    /// The mutation lists of the batch writes, in order.
    std::vector<platform::Json> writes() const {
        std::vector<platform::Json> out;
        for (const auto& r : requests("POST", "/v1/kv"))
            out.push_back(platform::json::parse(r["body"].get<std::string>())["mutations"]);
        return out;
    }

    kit::AccountKeys keys{platform::Bytes(32, 0x42)};
};

} // namespace zentrova::store::fixtures
