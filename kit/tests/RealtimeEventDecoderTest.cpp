/*
 * Feeds JSON payloads to the realtime decoder and checks the typed events that come out. Updates
 * wrap a body in an envelope of id, seq and createdAt, and the body's "t" picks the event;
 * ephemeral events are flat and picked by "type". A payload that does not fit comes back as an
 * Unknown event that carries the payload and the name of its channel, so nothing is thrown and
 * nothing is lost. The integer rule behind several fields is tested by itself at the end.
 */
#include "kit/Realtime/RealtimeEventDecoder.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;

namespace {

Json realtimeParse(const char* text) {
    return Json::parse(text);
}

RealtimeEvent update(const char* text) {
    // The payload ends with this function while the event is used afterwards, so the event has to
    // own whatever it carries.
    Json payload = realtimeParse(text);
    return RealtimeEventDecoder::update(&payload);
}

RealtimeEvent ephemeral(const char* text) {
    Json payload = realtimeParse(text);
    return RealtimeEventDecoder::ephemeral(&payload);
}

// Null for an event that was decoded. Otherwise the pointer leads to data held through the event,
// so use it only while the event exists.
const Json* unknownRaw(const RealtimeEvent& event) {
    auto* unknown = event.as<RealtimeEvent::Unknown>();
    return unknown != nullptr ? &unknown->raw->raw() : nullptr;
}

// Only the body member, without outer braces, so that tests can join it to a complete or an
// incomplete envelope. It leaves out the optional agentState.
constexpr const char* sessionBody = R"("body": {"t": "new-session", "id": "s1", "seq": 3, "metadata": "m",
    "metadataVersion": 1, "agentStateVersion": 0, "active": true, "activeAt": 5, "createdAt": 6, "updatedAt": 7})";

} // namespace

TEST(RealtimeEventDecoderTest, DecodesEachUpdateType) {
    auto s =
        update((std::string(R"({"id": "u1", "seq": 9, "createdAt": 100, )") + sessionBody + "}").c_str());
    auto* newSession = s.as<RealtimeEvent::NewSession>();
    ASSERT_NE(newSession, nullptr);
    // The envelope takes the outer createdAt, 100, and not the 6 inside the body.
    EXPECT_EQ(newSession->envelope, (RealtimeUpdateEnvelope{"u1", 9, 100}));
    EXPECT_EQ(newSession->snapshot.id, "s1");
    EXPECT_FALSE(newSession->snapshot.agentState);

    auto m = update(R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "new-message", "sid": "s1",
        "message": {"id": "m1", "seq": 4, "content": {"t": "encrypted", "c": "AA=="}, "createdAt": 1, "updatedAt": 1}}})");
    ASSERT_NE(m.as<RealtimeEvent::NewMessage>(), nullptr);
    EXPECT_EQ(m.as<RealtimeEvent::NewMessage>()->message.seq, 4);

    auto kv = update(R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "kv-batch-update",
        "changes": [{"key": "k", "version": 3}]}})");
    ASSERT_NE(kv.as<RealtimeEvent::KVBatchUpdate>(), nullptr);
    // A change may lack its value, which then stays nullopt; a change without a version spoils the
    // update, as a malformed case below shows.
    EXPECT_EQ(kv.as<RealtimeEvent::KVBatchUpdate>()->changes,
              (std::vector<RealtimeKVChange>{{"k", std::nullopt, 3}}));

    auto empty =
        update(R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "kv-batch-update", "changes": []}})");
    ASSERT_NE(empty.as<RealtimeEvent::KVBatchUpdate>(), nullptr);
    // An empty list of changes is a valid update, a missing one is not.
    EXPECT_TRUE(empty.as<RealtimeEvent::KVBatchUpdate>()->changes.empty());

    auto account = update(R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "update-account", "id": "a",
        "settings": {"version": 2}}})");
    ASSERT_NE(account.as<RealtimeEvent::UpdateAccount>(), nullptr);
    EXPECT_EQ(account.as<RealtimeEvent::UpdateAccount>()->update.settings->version, 2);
}

TEST(RealtimeEventDecoderTest, BadEncryptedValuesOnlyDropTheirField) {
    auto s = update(R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "update-session", "id": "s1",
        "metadata": {"value": "enc", "version": 4}, "agentState": null}})");
    auto* changed = s.as<RealtimeEvent::UpdateSession>();
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->metadata, (RealtimeEncryptedValue{"enc", 4}));
    // An explicit null reads the same as an absent field.
    EXPECT_FALSE(changed->agentState);

    auto noVersion =
        update(R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "update-session", "id": "s1",
        "metadata": {"value": "enc"}}})");
    ASSERT_NE(noVersion.as<RealtimeEvent::UpdateSession>(), nullptr);
    // The value has no version, so the field is dropped, but the event itself is still decoded.
    EXPECT_FALSE(noVersion.as<RealtimeEvent::UpdateSession>()->metadata);

    auto machine = update(R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "update-machine",
        "machineId": "m1", "active": "yes", "activeAt": 1712.9}})");
    auto* m = machine.as<RealtimeEvent::UpdateMachine>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->machineId, "m1");
    // "yes" is not a boolean, so the field stays unset, whereas the number 1712.9 beside it is cut
    // to 1712. Only the machine's id is needed for the event.
    EXPECT_FALSE(m->active);
    EXPECT_EQ(m->activeAt, 1712);
    EXPECT_FALSE(m->metadata);
    EXPECT_FALSE(m->daemonState);
}

TEST(RealtimeEventDecoderTest, MalformedUpdatesBecomeUnknownWithTheirPayload) {
    // Each payload breaks a required part: a missing envelope field, id, message or list, a
    // session id under the wrong key, a change without a version, or a type in the wrong case. The
    // createdAt of 2.5 is refused, although a fractional activeAt in a body is truncated.
    const char* cases[] = {
        R"({"seq": 1, "id": "u", )" /* no createdAt */ R"("body": {"t": "delete-session", "sid": "s"}})",
        R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "new-message", "message": {}}})",
        R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "new-message", "sid": "s1"}})",
        R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "update-session", "sid": "s1"}})",
        R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "delete-session", "id": "s1"}})",
        R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "kv-batch-update"}})",
        R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "kv-batch-update", "changes": [{"key": "k", "value": "v"}]}})",
        R"({"id": "u", "seq": 1, "createdAt": 2, "body": {"t": "New-Session"}})",
        R"({"id": "u", "seq": 1, "createdAt": 2.5, "body": {"t": "delete-session", "sid": "s"}})",
        R"({})",
    };
    for (const char* text : cases) {
        auto event = update(text);
        const Json* raw = unknownRaw(event);
        ASSERT_NE(raw, nullptr) << text;
        Json expected = realtimeParse(text);
        // The raw payload is kept whole and gains just this one key.
        expected["eventName"] = "update";
        EXPECT_EQ(*raw, expected) << text;
    }
    // A new-session body without the top-level createdAt.
    auto noHeader = update((std::string(R"({"id": "u1", "seq": 9, )") + sessionBody + "}").c_str());
    // The body has a createdAt of its own, but it does not replace the missing one of the
    // envelope.
    EXPECT_NE(unknownRaw(noHeader), nullptr);
}

TEST(RealtimeEventDecoderTest, NonObjectPayloadsAreWrapped) {
    // The event name needs an object to go into, so other payloads are wrapped under "value". A
    // null pointer, meaning no payload, is wrapped as JSON null.
    Json text = "x";
    EXPECT_EQ(*unknownRaw(RealtimeEventDecoder::update(&text)),
              realtimeParse(R"({"eventName": "update", "value": "x"})"));
    EXPECT_EQ(*unknownRaw(RealtimeEventDecoder::update(nullptr)),
              realtimeParse(R"({"eventName": "update", "value": null})"));
    Json list = realtimeParse("[1]");
    EXPECT_EQ(*unknownRaw(RealtimeEventDecoder::ephemeral(&list)),
              realtimeParse(R"({"eventName": "ephemeral", "value": [1]})"));
}

TEST(RealtimeEventDecoderTest, DecodesEphemeralEvents) {
    auto activity =
        ephemeral(R"({"type": "activity", "id": "s1", "active": true, "activeAt": 12.9, "thinking": false})");
    ASSERT_NE(activity.as<RealtimeEvent::Activity>(), nullptr);
    EXPECT_EQ(activity.as<RealtimeEvent::Activity>()->activeAt, 12);

    auto usage = ephemeral(R"({"type": "usage", "id": "s", "key": "k", "timestamp": 5,
        "tokens": {"total": 3, "input": 1, "output": 2, "cache_creation": 0, "cache_read": 0.5},
        "cost": {"total": 0.1, "input": 0.05, "output": 0.05}})");
    ASSERT_NE(usage.as<RealtimeEvent::Usage>(), nullptr);
    // Token counts are kept as doubles, so 0.5 survives where the integer rule would make it 0.
    EXPECT_DOUBLE_EQ(usage.as<RealtimeEvent::Usage>()->usage.tokens.cacheRead, 0.5);

    auto machine = ephemeral(R"({"type": "machine-activity", "id": "m", "active": false, "activeAt": 3})");
    ASSERT_NE(machine.as<RealtimeEvent::MachineActivity>(), nullptr);

    auto event = ephemeral(R"({"type": "session-event", "sessionId": "s", "kind": "question", "title": "t",
        "body": "b", "timestamp": 1})");
    ASSERT_NE(event.as<RealtimeEvent::SessionEventOccurred>(), nullptr);
    EXPECT_EQ(event.as<RealtimeEvent::SessionEventOccurred>()->event.kind,
              RealtimeSessionEventKind::question);
}

TEST(RealtimeEventDecoderTest, MalformedEphemeralEventsBecomeUnknown) {
    // Here a single flaw is enough to lose the typed event: no "thinking", a number given as text,
    // "cacheCreation" instead of "cache_creation", or a kind that is not known.
    const char* cases[] = {
        R"({"type": "activity", "id": "s1", "active": true, "activeAt": 1})",
        R"({"type": "activity", "id": "s1", "active": true, "activeAt": "123", "thinking": true})",
        R"({"type": "usage", "id": "s", "key": "k", "timestamp": 5, "tokens": {"total": 3, "input": 1, "output": 2,
            "cacheCreation": 0, "cache_read": 0}, "cost": {"total": 0, "input": 0, "output": 0}})",
        R"({"type": "session-event", "sessionId": "s", "kind": "error", "title": "t", "body": "b", "timestamp": 1})",
        R"({"type": "typing", "who": "me", "eventName": "old"})",
        R"({})",
    };
    for (const char* text : cases) {
        auto event = ephemeral(text);
        const Json* raw = unknownRaw(event);
        ASSERT_NE(raw, nullptr) << text;
        Json expected = realtimeParse(text);
        // Also overwrites the "old" that the "typing" payload brings along under this key.
        expected["eventName"] = "ephemeral";
        EXPECT_EQ(*raw, expected) << text;
    }
}

TEST(RealtimeEventDecoderTest, IntegerRuleTruncatesNumbersAndRefusesText) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    // Fractions are cut towards zero, so -12.9 gives -12 and not -13. Both 1e30 and
    // 18446744073709551615, which is 2^64 - 1, exceed a signed 64-bit integer and give nullopt
    // instead of a wrapped value. Texts and booleans are never converted.
    for (auto c : {Case{"12.9", 12}, Case{"-12.9", -12}, Case{"7", 7}, Case{"\"123\"", std::nullopt},
                   Case{"true", std::nullopt}, Case{"1e30", std::nullopt},
                   Case{"18446744073709551615", std::nullopt}}) {
        Json value = realtimeParse(c.json);
        EXPECT_EQ(RealtimeEventDecoder::int64(&value), c.expected) << c.json;
    }
    EXPECT_EQ(RealtimeEventDecoder::int64(nullptr), std::nullopt);
}
