/*
 * Checks that the realtime records and their JSON form agree in both directions. One helper takes
 * a sample from text to record, back to JSON and to a record again, and the first test runs it
 * over full samples and ones with optional keys left out. The second test starts from a record
 * instead, to see that a large integer is encoded without loss.
 */
#include "kit/Realtime/RealtimeModels.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;

namespace {

/// Decodes `text`, encodes the record again and decodes that: the encoded object must be the input
/// (every key the record knows, absent optional values left out) and the record must survive.
template <typename Record>
void expectRoundTrip(const char* text) {
    // Adds the sample to a failure message, since the calls share the same two expectations.
    SCOPED_TRACE(text);
    Json original = Json::parse(text);
    Record decoded = original.get<Record>();
    Json encoded = decoded;
    // Objects are compared, not texts, so key order is free. An absent optional encoded as null
    // would fail, as would a key in the sample that the record does not know.
    EXPECT_EQ(encoded, original);
    EXPECT_EQ(encoded.get<Record>(), decoded);
}

} // namespace

TEST(RealtimeModelsTest, RecordsEncodeToTheKeysTheyDecodeFrom) {
    expectRoundTrip<RealtimeUpdateEnvelope>(R"({"id": "u1", "seq": 9, "createdAt": 1700000000123})");
    expectRoundTrip<RealtimeEncryptedValue>(R"({"value": "c2VhbGVk", "version": 4})");
    // The value is optional, the version is given even when it is 0.
    expectRoundTrip<RealtimeEncryptedValue>(R"({"version": 0})");
    expectRoundTrip<RealtimeSessionSnapshot>(
        R"({"id": "s1", "seq": 3, "metadata": "m", "metadataVersion": 1, "agentState": "a",
            "agentStateVersion": 2, "dataEncryptionKey": "k", "projectId": "p", "active": true,
            "activeAt": 5, "createdAt": 6, "updatedAt": 7})");
    expectRoundTrip<RealtimeSessionSnapshot>(
        R"({"id": "s1", "seq": 3, "metadata": "m", "metadataVersion": 1, "agentStateVersion": 0,
            "active": false, "activeAt": 5, "createdAt": 6, "updatedAt": 7})");
    expectRoundTrip<RealtimeMachineSnapshot>(
        R"({"machineId": "m1", "seq": 1, "metadata": "m", "metadataVersion": 1, "daemonState": "d",
            "daemonStateVersion": 3, "dataEncryptionKey": "k", "active": true, "activeAt": 5,
            "createdAt": 6, "updatedAt": 7})");
    expectRoundTrip<RealtimeMachineSnapshot>(
        R"({"machineId": "m1", "seq": 1, "metadata": "m", "metadataVersion": 1, "daemonStateVersion": 0,
            "active": false, "activeAt": 5, "createdAt": 6, "updatedAt": 7})");
    expectRoundTrip<RealtimeAccountUpdate>(
        R"({"id": "a1", "settings": {"value": "{}", "version": 2}, "firstName": "Ada", "lastName": "L"})");
    expectRoundTrip<RealtimeAccountUpdate>(R"({"id": "a1", "settings": {"version": 2}})");
    expectRoundTrip<RealtimeAccountUpdate>(R"({"id": "a1"})");
    expectRoundTrip<RealtimeUsage>(
        R"({"id": "s1", "key": "claude", "timestamp": 10,
            "tokens": {"total": 10.5, "input": 4, "output": 3, "cache_creation": 2, "cache_read": 1.5},
            "cost": {"total": 0.25, "input": 0.125, "output": 0.125}})");
    // Each kind has to come back in the same spelling it was read from.
    for (const char* kind : {"done", "permission", "question"})
        expectRoundTrip<RealtimeSessionEvent>((std::string(R"({"sessionId": "s1", "kind": ")") + kind +
                                               R"(", "title": "t", "body": "b", "timestamp": 11})")
                                                  .c_str());
    expectRoundTrip<RealtimeKVChange>(R"({"key": "prefs.theme", "value": "dark", "version": 7})");
    expectRoundTrip<RealtimeKVChange>(R"({"key": "prefs.theme", "version": 8})");
}

TEST(RealtimeModelsTest, EncodedRecordsKeepIntegersExact) {
    // Time stamps and versions are 64-bit integers that a double would round.
    RealtimeKVChange change{"k", std::nullopt, 9007199254740993};
    Json encoded = change;
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold; it would turn
    // into 9007199254740992. This line catches an encoder that goes through a double, the next one
    // a value that was changed on the way.
    ASSERT_TRUE(encoded["version"].is_number_integer());
    EXPECT_EQ(encoded.get<RealtimeKVChange>(), change);
}
