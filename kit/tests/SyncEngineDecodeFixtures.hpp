/*
 * Turns readable JSON texts into the encrypted session messages that the decode and merge tests
 * feed to the engine. A test picks a text by name or writes its own, seals it with
 * decodeFixtureMessage, and later decodes it with a crypto from decodeFixtureCrypto; the two match
 * because both use the same key bytes. Tests that need the parsed value and not a sealed message
 * go through decodeFixtureObject. The functions are inline, so several test sources can include
 * them in one program, and the table of texts is built once and shared.
 */
#pragma once
// Plaintexts of every content shape the phone's timeline decodes, sealed under one fixed session key.
// fuzz/corpus/TimelineDecode holds the same plaintexts, one file per name, as the fuzzer's seeds.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/SessionCrypto.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::kit {

// Each call makes a new encryptor, but from the same 32 key bytes, so a message sealed through one
// result can be opened through another. Changing the key here changes both sides together.
inline SessionCrypto decodeFixtureCrypto() {
    return SessionCrypto(std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 3)));
}

// Sequence and times are tied together by default: seq 4 gives a createdAt of 1004 and the same
// updatedAt. An updatedAt of 0 stands for "same as createdAt", so a real 0 cannot be asked for
// through this function; set the field afterwards if a test needs it.
inline SessionMessage decodeFixtureMessage(const std::string& id, std::int64_t seq, const std::string& plain,
                                           std::optional<std::string> localId = std::nullopt,
                                           std::int64_t updatedAt = 0) {
    // The text is encrypted as raw bytes and is not checked to be JSON. That is what lets the
    // malformed table entries be sealed like the others and reach the decoder.
    auto bytes = decodeFixtureCrypto().encryptor()->encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    // Rows at the top of the sequence range are created at the latest time there is.
    constexpr auto latest = std::numeric_limits<std::int64_t>::max();
    // Adding 1000 to a seq above latest - 1000 would overflow a signed integer, which is undefined
    // behaviour. At exactly latest - 1000 the sum is still latest, so the strict comparison is the
    // right edge.
    const std::int64_t createdAt = seq > latest - 1000 ? latest : 1000 + seq;
    // The fields are filled by position. The two times have the same type, so swapping them would
    // compile and quietly change which copy of a message counts as newer.
    return {id,
            seq,
            std::move(localId),
            {"encrypted", Base64Coding::encode(bytes)},
            createdAt,
            updatedAt != 0 ? updatedAt : createdAt};
}

// Parses a text that must be a JSON object and hands back a copy. Text that does not parse and a
// parsed value of another kind, such as the json-array entry, both throw, so a mistyped fixture
// stops the test at once.
inline MessageJSONValue decodeFixtureObject(std::string_view text) {
    auto value = MessageJSONValue::decodeText(text);
    if (!value || value->objectValue() == nullptr)
        throw std::invalid_argument("fixture is no JSON object");
    return *value;
}

// Returns the one shared table by reference. It is a vector of pairs, so the entries stay in the
// order written and nothing stops a name from being used twice; decodeFixturePlaintext would then
// find only the first. The names are also file names in the fuzzer's corpus, so an added, renamed
// or changed entry needs the same change there.
inline const std::vector<std::pair<std::string, std::string>>& decodeFixturePlaintexts() {
    // Many entries differ from a neighbour in a single detail, such as an empty against a named
    // subagent, or a parent tool id that is empty against one that is set; keep those pairs
    // together when editing. The turn end is spelled both with a hyphen and with an underscore. In
    // blank-role the text holds a JSON escape for a newline, so the parsed role is only
    // whitespace. The last two entries are not JSON objects at all.
    static const std::vector<std::pair<std::string, std::string>> plaintexts = {
        {"text-agent", R"({"role":"agent","content":{"type":"text","text":" plain reply "}})"},
        {"text-user", R"({"role":"user","content":{"type":"text","text":"go on"}})"},
        {"text-sidechain", R"({"role":"agent","content":{"text":"side","isSidechain":true}})"},
        {"text-thinking", R"({"role":"agent","content":{"type":"text","text":"hmm","thinking":true}})"},
        {"text-empty-subagent", R"({"role":"agent","content":{"text":"kept","subagent":""}})"},
        {"text-named-subagent", R"({"role":"agent","content":{"text":"worker","subagent":"explorer"}})"},
        {"output-thinking-then-text",
         R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":{"role":"assistant",)"
         R"("content":[{"type":"thinking","thinking":"plan"},{"type":"text","text":"the answer"}]}}}})"},
        {"output-text-then-tool",
         R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":{)"
         R"("content":[{"type":"text","text":"looking"},{"type":"tool_use","id":"t1"}]}}}})"},
        {"output-trailing-texts",
         R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":{"role":"assistant",)"
         R"("content":[{"type":"text","text":"before"},{"type":"tool_use","id":"t1"},)"
         R"({"type":"text","text":" first"},{"type":"text","text":"second "}]}}}})"},
        {"output-meta",
         R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","isMeta":true,)"
         R"("message":{"content":[{"type":"text","text":"meta"}]}}}})"},
        {"output-tool-result-child",
         R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","parent_tool_use_id":"t1",)"
         R"("message":{"content":[{"type":"text","text":"child"}]}}}})"},
        {"output-empty-parent-tool",
         R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","parent_tool_use_id":"",)"
         R"("message":{"content":[{"type":"text","text":"visible"}]}}}})"},
        {"output-user-inner-role",
         R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":{"role":"user",)"
         R"("content":[{"type":"text","text":"echo"}]}}}})"},
        {"output-non-object-block",
         R"({"role":"agent","content":{"type":"output","data":{"type":"assistant","message":{)"
         R"("content":["loose",{"type":"text","text":"tail"}]}}}})"},
        {"output-result",
         R"({"role":"agent","content":{"type":"output","data":{"type":"result","result":"ok"}}})"},
        {"codex-message", R"({"role":"agent","content":{"type":"codex","data":{"type":"message",)"
                          R"("message":"patched the parser"}}})"},
        {"codex-task-complete",
         R"({"role":"agent","content":{"type":"codex","data":{"type":"task_complete"}}})"},
        {"acp-turn-aborted", R"({"role":"agent","content":{"type":"acp","data":{"type":"turn_aborted"}}})"},
        {"codex-result", R"({"role":"agent","content":{"type":"codex","data":{"type":"result"}}})"},
        {"acp-event-text",
         R"({"role":"agent","content":{"type":"acp","data":{"ev":{"t":"text","text":"streamed"}}}})"},
        {"acp-event-text-from-user",
         R"({"role":"agent","content":{"type":"acp","data":{"role":"user","ev":{"t":"text","text":"echo"}}}})"},
        {"acp-event-thinking",
         R"({"role":"agent","content":{"type":"acp","data":{"ev":{"t":"text","text":"hm","thinking":true}}}})"},
        {"acp-turn-end", R"({"role":"agent","content":{"type":"acp","data":{"ev":{"t":"turn-end"}}}})"},
        {"sidechain-data", R"({"role":"agent","content":{"type":"codex","data":{"type":"message",)"
                           R"("message":"aside","isSidechain":true}}})"},
        {"non-string-kind", R"({"role":"agent","content":{"type":5,"text":"ignored",)"
                            R"("data":{"type":"message","message":"from data"}}})"},
        {"event", R"({"role":"agent","content":{"type":"event","data":{"ev":{"t":"text","text":"x"}}}})"},
        {"session-agent-text",
         R"({"role":"session","content":{"role":"agent","ev":{"t":"text","text":"hello from the agent"}}})"},
        {"session-user-text",
         R"({"role":"session","content":{"role":"user","ev":{"t":"text","text":"typed on the computer"}}})"},
        {"session-agent-thinking",
         R"({"role":"session","content":{"ev":{"t":"text","text":"pondering","thinking":true}}})"},
        {"session-turn-start", R"({"role":"session","content":{"role":"agent","ev":{"t":"turn-start"}}})"},
        {"session-turn-end", R"({"role":"session","content":{"role":"agent","ev":{"t":"turn_end"}}})"},
        {"session-user-turn-end", R"({"role":"session","content":{"role":"user","ev":{"t":"turn_end"}}})"},
        {"session-nested-data",
         R"({"role":"session","content":{"data":{"role":"agent","ev":{"t":"text","text":"inner"}}}})"},
        {"session-subagent",
         R"({"role":"session","content":{"subagent":"explorer","ev":{"t":"text","text":"child"}}})"},
        {"session-no-content", R"({"role":"session"})"},
        {"user-object-without-text", R"({"role":"user","content":{"type":"text"}})"},
        {"user-data-output", R"({"role":"user","content":{"data":{"output":"command output"}}})"},
        {"user-data-ev-text", R"({"role":"user","content":{"data":{"ev":{"t":"text","text":"said"}}}})"},
        {"other-display-role", R"({"role":"system","content":{"text":"note"}})"},
        {"history-gap-role", R"({"role":"kx-history-gap","content":{"text":"gap"}})"},
        {"undecryptable-role", R"({"role":"undecryptable","content":{"text":"x"}})"},
        {"blank-role", "{\"role\":\" \\n\",\"content\":{\"text\":\"x\"}}"},
        {"number-role", R"({"role":3,"content":{"text":"x"}})"},
        {"not-json", "plain words, not JSON"},
        {"json-array", R"([{"role":"agent"}])"},
    };
    return plaintexts;
}

inline const std::string& decodeFixturePlaintext(std::string_view name) {
    // The binding must stay a reference. The function returns the text by reference, and a copy
    // made for the loop would be gone by the time the caller reads it.
    for (const auto& [key, plain] : decodeFixturePlaintexts())
        if (key == name)
            return plain;
    // A misspelt name throws instead of giving an empty text, which a test could otherwise decode
    // and judge as if it were the wanted fixture.
    throw std::out_of_range("no decoding fixture named " + std::string(name));
}

} // namespace zentrova::kit
