/*
 * Checks that a machine record and the envelope around it survive the trip through JSON, and that
 * required keys and types are enforced. One body is extended as the test goes on, so the later
 * steps rely on the fields added earlier.
 */
#include "kit/Models/Machine.hpp"

#include "kit/Models/MachineEnvelope.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

TEST(MachineTest, DecodesWithOptionalSeqAndStrictVersions) {
    Json body = Json::parse(R"({"id":"m1","metadataVersion":1,"daemonStateVersion":3,"active":false,
        "activeAt":10,"createdAt":1,"updatedAt":2})");
    auto machine = body.get<Machine>();
    EXPECT_EQ(machine.seq, std::nullopt);
    // Comparing with the whole body shows that empty optionals are left out when written, not
    // stored as null.
    EXPECT_EQ(Json(machine), body);

    body["seq"] = 9;
    body["metadata"] = "bWV0YQ==";
    body["daemonState"] = "c3RhdGU=";
    body["dataEncryptionKey"] = "a2V5";
    machine = body.get<Machine>();
    EXPECT_EQ(machine.seq, 9);
    EXPECT_EQ(Json(machine).get<Machine>(), machine);
    EXPECT_EQ(Json(MachineEnvelope{machine}).get<MachineEnvelope>().machine, machine);

    // The body is complete by now, so the one erased key is the only possible cause of the
    // exception.
    for (const char* key : {"daemonStateVersion", "active", "activeAt", "id"}) {
        Json broken = body;
        broken.erase(key);
        EXPECT_THROW(broken.get<Machine>(), JsonError) << key;
    }
    // Optional means that seq may be missing, not that its type is loose: the string "9" throws.
    Json badSeq = body;
    badSeq["seq"] = "9";
    EXPECT_THROW(badSeq.get<Machine>(), JsonError);
}
