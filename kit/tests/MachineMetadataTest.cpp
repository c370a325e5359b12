/*
 * Checks how a computer's metadata is read from JSON and written back. Decoding is strict for
 * ordinary fields but lenient for the resume flag, which may come in a nested or a flat form. A
 * decoded value also remembers the document it came from, so encoding it again keeps keys the
 * model does not know and changes only what was assigned. The last test therefore depends on its
 * order: it decodes once, then edits and encodes the same object step by step.
 */
#include "kit/Models/MachineMetadata.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

MachineMetadata machineDecode(const std::string& text) {
    return MachineMetadata::decode(Json::parse(text));
}

} // namespace

TEST(MachineMetadataTest, DecodesStrictly) {
    EXPECT_EQ(machineDecode("{}"), MachineMetadata());
    // Null counts as absent for these fields, and an unknown key does not make the result differ
    // from an empty one.
    EXPECT_EQ(machineDecode(R"({"host":null,"mcpPort":null,"unknown":5})"), MachineMetadata());
    // Each text must throw at whatever depth the wrong type sits. 9223372036854775808 is one past
    // the 64-bit maximum. Inside agents a null is an error, although a null host or port at the
    // top level reads as absent.
    for (const char* text : {
             "[]",
             R"({"mcpPort":"7777"})",
             R"({"mcpPort":77.5})",
             R"({"mcpPort":9223372036854775808})",
             R"({"host":5})",
             R"({"cliAvailability":"all"})",
             R"({"cliAvailability":{"claude":"yes"}})",
             R"({"cliAvailability":{"agents":{"gemini":"yes"}}})",
             R"({"cliAvailability":{"agents":{"gemini":null}}})",
             R"({"cliAvailability":{"versions":{"codex":1}}})",
         }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(machineDecode(text), JsonError);
    }
}

TEST(MachineMetadataTest, ResumeSupportFlagPrefersTheNestedForm) {
    // The nested flag wins only when it is a real boolean. If the object is empty, is not an
    // object, or holds "yes", the flat key is used. If that is no boolean either, the flag stays
    // empty and nothing throws.
    struct Case {
        const char* text;
        std::optional<bool> expected;
    } cases[] = {
        {R"({"resumeSupport":{"rpcAvailable":false},"resumeSupportRPCAvailable":true})", false},
        {R"({"resumeSupport":{"rpcAvailable":true}})", true},
        {R"({"resumeSupport":{},"resumeSupportRPCAvailable":true})", true},
        {R"({"resumeSupport":"yes","resumeSupportRPCAvailable":false})", false},
        {R"({"resumeSupport":{"rpcAvailable":"yes"},"resumeSupportRPCAvailable":true})", true},
        {R"({"resumeSupportRPCAvailable":"yes","host":"mac"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(machineDecode(c.text).resumeSupportRPCAvailable, c.expected);
    }
    // The unusable flag costs only itself, as the host beside it is still read.
    EXPECT_EQ(machineDecode(R"({"resumeSupportRPCAvailable":"yes","host":"mac"})").host, "mac");
}

TEST(MachineMetadataTest, EveryFieldSurvivesAnEncodeDecodeRoundTrip) {
    CLIAvailability tools{.claude = true,
                          .codex = false,
                          .openclaw = true,
                          .opencode = false,
                          .hermes = true,
                          .dsh = false,
                          .agents = std::map<std::string, bool>{{"gemini", true}, {"kimi", false}},
                          .versions = std::map<std::string, std::string>{{"codex", "0.9"}},
                          .detectedAt = 1700000000000};
    MachineMetadata m("mac", "My Mac", "darwin", "1.4.0", "/home/u", "/home/u/.zentrova", true, tools, 7777);
    Json encoded = m.encode();
    // The exact counts show that every field set above is written. The flag appears only in its
    // flat form, since this object was built in code and has no nested form to keep up to date.
    EXPECT_EQ(encoded.size(), 9u);
    EXPECT_EQ(encoded["cliAvailability"].size(), 9u);
    EXPECT_FALSE(encoded.contains("resumeSupport"));
    EXPECT_EQ(MachineMetadata::decode(encoded), m);
    EXPECT_EQ(MachineMetadata().encode(), Json::object());
}

TEST(MachineMetadataTest, WritingBackADecodedDocumentKeepsWhatItDidNotChange) {
    // Neither daemonOnly nor the inner since belongs to the model, yet both must come back, or
    // saving a rename would wipe data that another program stored.
    Json stored = Json::parse(
        R"({"host":"mac","displayName":"Old","resumeSupport":{"rpcAvailable":true,"since":3},"daemonOnly":[1,2]})");
    auto m = MachineMetadata::decode(stored);
    EXPECT_EQ(m.encode(), stored);

    m.displayName = "New";
    Json renamed = m.encode();
    EXPECT_EQ(renamed["displayName"], "New");
    EXPECT_EQ(renamed["daemonOnly"], stored["daemonOnly"]);
    EXPECT_EQ(renamed["resumeSupport"], stored["resumeSupport"]);

    // The nested form wins when reading, so a changed flag has to reach it too.
    m.resumeSupportRPCAvailable = false;
    // The change is written to both forms, and only rpcAvailable is replaced inside the nested
    // object, so since stays 3.
    Json flipped = m.encode();
    EXPECT_EQ(flipped["resumeSupportRPCAvailable"], false);
    EXPECT_EQ(flipped["resumeSupport"], Json::parse(R"({"rpcAvailable":false,"since":3})"));
    EXPECT_EQ(MachineMetadata::decode(flipped), m);

    // Clearing must reach the nested form too. If a boolean were left there, the next decode would
    // bring the flag back.
    m.resumeSupportRPCAvailable.reset();
    EXPECT_EQ(MachineMetadata::decode(m.encode()).resumeSupportRPCAvailable, std::nullopt);
}
