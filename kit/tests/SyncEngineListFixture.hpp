#pragma once
// Session records for the local relay as a computer writes them: a data key wrapped with the
// account's keys and metadata sealed with that key, optionally continuing an earlier session. The
// bulk control route adds any number of them in one call; the journal tells which list requests the
// engine made.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "platform/Json.hpp"
#include "testing/LocalRelay.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit::testing {

struct ListFixtureSession {
    std::string id;
    std::int64_t updatedAt = 1'000'000;
    std::int64_t activeAt = 1'000'000;
    std::optional<std::string> continues{};
    std::string name = "fixture";
    bool active = false;
    std::optional<std::string> machineId{};
};

/// The data key a fixture session is written under: fixed per id.
inline platform::Bytes listFixtureDataKey(const std::string& id) {
    platform::Bytes key(32, 0);
    std::uint64_t h = std::hash<std::string>{}(id);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>((h >> ((i % 8) * 8)) + i);
    return key;
}

inline std::string listFixtureSealedMetadata(const ListFixtureSession& s) {
    platform::Json metadata = {{"path", "/work/" + s.id}, {"host", "fixture-host"}, {"name", s.name}};
    if (s.continues)
        metadata["continuesSessionId"] = *s.continues;
    if (s.machineId)
        metadata["machineId"] = *s.machineId;
    const std::string text = metadata.dump();
    DataKeySessionEncryptor encryptor(listFixtureDataKey(s.id));
    return Base64Coding::encode(encryptor.encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

/// The relay's JSON record of the session.
inline platform::Json listFixtureRecord(const AccountKeys& keys, const ListFixtureSession& s) {
    return {{"id", s.id},
            {"seq", 0},
            {"createdAt", s.updatedAt},
            {"updatedAt", s.updatedAt},
            {"active", s.active},
            {"activeAt", s.activeAt},
            {"metadata", listFixtureSealedMetadata(s)},
            {"metadataVersion", 1},
            {"agentState", nullptr},
            {"agentStateVersion", 0},
            {"dataEncryptionKey", Base64Coding::encode(keys.wrap(listFixtureDataKey(s.id)))},
            {"projectId", nullptr}};
}

/// Adds the sessions to the account of `token` in one control call.
inline void seedListFixture(const zentrova::testing::LocalRelay& relay, const std::string& token,
                            const AccountKeys& keys, const std::vector<ListFixtureSession>& sessions) {
    platform::Json records = platform::Json::array();
    for (const auto& s : sessions)
        records.push_back(listFixtureRecord(keys, s));
    const platform::Json body = {{"token", token}, {"sessions", records}};
    auto answer = relay.request("POST", "/__relay/sessions", body.dump());
    if (answer.status != 200)
        throw std::runtime_error("seeding the relay answered " + std::to_string(answer.status));
}

/// Replaces a session's metadata as another writer would; its `updatedAt` becomes the relay's now.
inline void touchListFixture(const zentrova::testing::LocalRelay& relay, const std::string& token,
                             ListFixtureSession s) {
    const platform::Json body = {
        {"token", token}, {"sessionId", s.id}, {"metadata", listFixtureSealedMetadata(s)}};
    auto answer = relay.request("POST", "/__relay/session-metadata", body.dump());
    if (answer.status != 200)
        throw std::runtime_error("touching a session answered " + std::to_string(answer.status));
}

/// The URLs of the journal's requests whose path is `path`, oldest first.
inline std::vector<std::string> listFixtureRequests(const zentrova::testing::LocalRelay& relay,
                                                    const std::string& path) {
    std::vector<std::string> urls;
    const platform::Json journal = platform::json::parse(relay.journal());
    for (const auto& entry : journal["requests"])
        if (entry["path"] == path)
            urls.push_back(entry["url"].get<std::string>());
    return urls;
}

/// `count` conversations of `chain` sessions each, newest conversation first in activity order;
/// member k of conversation c is "c<c>-m<k>" and continues member k - 1.
inline std::vector<ListFixtureSession> listFixtureChains(int count, int chain,
                                                         std::int64_t newest = 5'000'000) {
    std::vector<ListFixtureSession> out;
    std::int64_t at = newest;
    for (int c = 0; c < count; ++c)
        for (int k = chain - 1; k >= 0; --k) {
            ListFixtureSession s;
            s.id = "c" + std::to_string(c) + "-m" + std::to_string(k);
            s.activeAt = at--;
            s.updatedAt = 1'000'000;
            if (k > 0)
                s.continues = "c" + std::to_string(c) + "-m" + std::to_string(k - 1);
            out.push_back(std::move(s));
        }
    return out;
}

} // namespace zentrova::kit::testing
