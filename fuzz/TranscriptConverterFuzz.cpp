// Lines of Claude Code transcripts, which another program writes: the converter never fails, its
// one-pass reading and its whole-document reading agree (results, record bytes and values), and a
// record it makes is one compact JSON object with sorted keys, a known role and the mirror's marker.

#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "platform/Json.hpp"

using namespace zentrova;
using namespace zentrova::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto line = fuzz::text(data, size);
    platform::Json value;
    platform::Json documentValue;
    const auto parsed = TranscriptConverter::convert(line, &value);
    auto document = TranscriptConverter::convertByDocument(line, &documentValue);
    // A slash command without an id gets a new one at each reading.
    if (parsed.slashCommand && document.slashCommand)
        document.slashCommand->id = parsed.slashCommand->id;
    FUZZ_CHECK(parsed == document);
    FUZZ_CHECK(value == documentValue);
    if (parsed.userText) {
        FUZZ_CHECK(parsed.output.record.has_value());
    }
    if (parsed.finalReply) {
        FUZZ_CHECK(parsed.assistantText.has_value() && parsed.isAssistant);
    }
    if (!parsed.output.record) {
        return 0;
    }
    const auto& record = *parsed.output.record;
    const auto json = platform::json::tryParse(record);
    FUZZ_CHECK(json.has_value() && json->is_object());
    FUZZ_CHECK(*json == value);
    FUZZ_CHECK(platform::json::writeCompact(*json) == record);
    const auto role = json->find("role");
    FUZZ_CHECK(role != json->end() && role->is_string());
    const auto& name = role->get_ref<const std::string&>();
    FUZZ_CHECK(name == "user" || name == "agent" || name == "session");
    const auto meta = json->find("meta");
    FUZZ_CHECK(meta != json->end() && meta->is_object());
    FUZZ_CHECK(meta->value("sentFrom", std::string()) == TranscriptConverter::sentFrom);
    return 0;
}
