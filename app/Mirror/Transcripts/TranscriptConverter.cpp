#include "app/Mirror/Transcripts/TranscriptConverter.hpp"

#include "domain/DomainID.hpp"
#include "kit/Messages/HarnessMessageClassifier.hpp"
#include "kit/Messages/SlashCommandTextParser.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <cmath>
#include <limits>

namespace zentrova::app {

using platform::Json;
namespace text = platform::text;

namespace {

constexpr std::size_t firstLimit = 20000;
constexpr std::size_t secondLimit = 2000;
constexpr std::size_t recordByteLimit = 200000;

Json metaObject() {
    return Json{{"sentFrom", std::string(TranscriptConverter::sentFrom)}};
}

std::string trimmed(std::string_view value) {
    return text::trim(value, text::isSpaceOrNewline);
}

const std::string* stringMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return nullptr;
    }
    return it->get_ptr<const std::string*>();
}

bool isTrue(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> trimmedTitle(const Json& object, const char* key) {
    const auto* value = stringMember(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    auto t = trimmed(*value);
    if (t.empty()) {
        return std::nullopt;
    }
    return t;
}

std::optional<std::string> serialise(const Json& value) {
    try {
        return platform::json::writeCompact(value);
    } catch (...) {
        return std::nullopt;
    }
}

Json truncateStrings(const Json& value, std::size_t limit) {
    if (value.is_string()) {
        return TranscriptConverter::truncate(value.get_ref<const std::string&>(), limit);
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) {
            out.push_back(truncateStrings(element, limit));
        }
        return out;
    }
    if (value.is_object()) {
        const auto type = value.find("type");
        const auto data = value.find("data");
        if (type != value.end() && type->is_string() && type->get_ref<const std::string&>() == "base64" &&
            data != value.end() && data->is_string()) {
            Json out = value;
            out["data"] = "";
            return out;
        }
        Json out = Json::object();
        for (const auto& [key, member] : value.items()) {
            out[key] = truncateStrings(member, limit);
        }
        return out;
    }
    return value;
}

/// Whether `truncateStrings(value, limit)` could differ from `value`: a string longer than `limit`
/// bytes (a string of at most `limit` bytes has at most `limit` characters), or a base64 payload.
bool needsCut(const Json& value, std::size_t limit) {
    if (value.is_string())
        return value.get_ref<const std::string&>().size() > limit;
    if (value.is_array()) {
        for (const auto& element : value)
            if (needsCut(element, limit))
                return true;
        return false;
    }
    if (value.is_object()) {
        const auto type = value.find("type");
        const auto data = value.find("data");
        if (type != value.end() && type->is_string() && type->get_ref<const std::string&>() == "base64" &&
            data != value.end() && data->is_string())
            return true;
        for (const auto& member : value)
            if (needsCut(member, limit))
                return true;
    }
    return false;
}

/// The compact text of {"content": {"data": data, "type": "output"}, "meta": …, "role": "agent"},
/// as `serialise` writes that record (keys sorted, two levels above `data` within the depth limit),
/// without copying `data` into it.
std::optional<std::string> outputRecord(const Json& data) {
    if (platform::json::depth(data) + 2 > platform::json::maxDepth)
        return std::nullopt;
    static const std::string meta = metaObject().dump();
    try {
        return R"({"content":{"data":)" + data.dump() + R"(,"type":"output"},"meta":)" + meta +
               R"(,"role":"agent"})";
    } catch (...) {
        return std::nullopt;
    }
}

/// The value of the record `outputRecord(data)` writes.
Json outputRecordValue(Json data) {
    Json content = Json::object();
    content["data"] = std::move(data);
    content["type"] = "output";
    Json record = Json::object();
    record["content"] = std::move(content);
    record["meta"] = metaObject();
    record["role"] = "agent";
    return record;
}

/// The bytes of the agent output record around `data` as `TranscriptConverter::encode` writes it, with
/// the cut copy of `data` it was written around when strings had to be cut.
struct EncodedOutput {
    std::string bytes;
    std::optional<Json> cut;
};

std::optional<EncodedOutput> encodeOutput(const Json& data) {
    for (const auto limit : {firstLimit, secondLimit}) {
        // Most output has nothing to cut; its record is then written around it as it is.
        std::optional<Json> cut;
        if (needsCut(data, limit)) {
            cut = truncateStrings(data, limit);
        }
        auto bytes = outputRecord(cut ? *cut : data);
        if (!bytes) {
            continue;
        }
        if (bytes->size() <= recordByteLimit || limit == secondLimit) {
            return EncodedOutput{std::move(*bytes), std::move(cut)};
        }
    }
    return std::nullopt;
}

/// `TranscriptConverter::encode(data)`, and when asked the record's value beside its bytes (`data`
/// moved into it, or its cut copy).
TranscriptConverter::Output encodeKeeping(Json&& data, Json* value) {
    auto encoded = encodeOutput(data);
    if (!encoded) {
        return TranscriptConverter::Output::skip();
    }
    if (value != nullptr) {
        *value = outputRecordValue(encoded->cut ? std::move(*encoded->cut) : std::move(data));
    }
    return TranscriptConverter::Output::of(std::move(encoded->bytes));
}

Json envelope(const Json& line) {
    Json out = Json::object();
    const auto* type = stringMember(line, "type");
    const auto* uuid = stringMember(line, "uuid");
    out["type"] = type ? *type : std::string();
    out["uuid"] = uuid ? *uuid : std::string();
    for (const char* key : {"parentUuid", "isSidechain", "timestamp"}) {
        const auto it = line.find(key);
        if (it != line.end() && !it->is_null()) {
            out[key] = *it;
        }
    }
    return out;
}

TranscriptConverter::Output userTextRecord(std::string_view value, Json* kept) {
    Json record{{"role", "user"},
                {"content", Json{{"type", "text"}, {"text", std::string(value)}}},
                {"meta", metaObject()}};
    if (auto bytes = serialise(record)) {
        if (kept != nullptr) {
            *kept = std::move(record);
        }
        return TranscriptConverter::Output::of(std::move(*bytes));
    }
    return TranscriptConverter::Output::skip();
}

void userText(TranscriptConverter::Parsed& result, std::string_view value, Json* kept) {
    const auto shown = TranscriptConverter::displayText(value);
    if (shown.empty()) {
        return;
    }
    result.output =
        userTextRecord(TranscriptConverter::truncate(shown, TranscriptConverter::promptLimit), kept);
    if (result.output.isSkip()) {
        return;
    }
    if (!text::startsWith(shown, "<") && !text::startsWith(shown, "[Request interrupted")) {
        result.userText = shown;
    }
}

void harnessOrUserText(TranscriptConverter::Parsed& result, const std::string& value,
                       const std::optional<std::string>& origin, const Json& line, const Json& message,
                       Json* kept) {
    const auto classification = kit::HarnessMessageClassifier::classify(value, origin, false);
    if (classification.isHidden()) {
        return;
    }
    if (classification.isHuman()) {
        userText(result, value, kept);
        return;
    }
    Json copy = message;
    copy["role"] = "user";
    copy["content"] = value;
    Json data = envelope(line);
    data["message"] = std::move(copy);
    if (origin) {
        data["origin"] = Json{{"kind", *origin}};
    }
    result.output = encodeKeeping(std::move(data), kept);
}

void slashOrHarness(TranscriptConverter::Parsed& result, const std::string& value, const std::string& uuid,
                    const std::optional<std::string>& origin, const Json& line, const Json& message,
                    Json* kept) {
    if (kit::SlashCommandTextParser::isCaveat(value)) {
        return;
    }
    if (auto command = kit::SlashCommandTextParser::command(value)) {
        auto shown = command->command;
        if (command->args) {
            shown += " " + *command->args;
        }
        result.output = userTextRecord(shown, kept);
        result.slashCommand =
            SlashCommandLine{command->command, command->args,
                             uuid.empty() ? domain::DomainID::newV7(std::chrono::system_clock::now()) : uuid};
        return;
    }
    if (auto output = kit::SlashCommandTextParser::output(value)) {
        result.slashOutput = SlashOutputLine{output->text, output->isError, output->truncated};
        return;
    }
    harnessOrUserText(result, value, origin, line, message, kept);
}

bool isArrayOfObjects(const Json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& element : value) {
        if (!element.is_object()) {
            return false;
        }
    }
    return true;
}

bool blockHasType(const Json& block, std::string_view type) {
    const auto* t = stringMember(block, "type");
    return t != nullptr && *t == type;
}

void assistant(TranscriptConverter::Parsed& result, Json& line, Json* kept) {
    result.isAssistant = true;
    if (isTrue(line, "isMeta")) {
        return;
    }
    const auto messageIt = line.find("message");
    if (stringMember(line, "uuid") == nullptr || messageIt == line.end() || !messageIt->is_object()) {
        return;
    }
    auto& message = *messageIt;
    const auto contentIt = message.find("content");
    if (contentIt == message.end() || !isArrayOfObjects(*contentIt) || contentIt->empty()) {
        return;
    }
    const auto& blocks = *contentIt;

    std::vector<std::string> texts;
    bool anyToolUse = false;
    const Json* lastToolUse = nullptr;
    for (const auto& block : blocks) {
        if (blockHasType(block, "tool_use")) {
            anyToolUse = true;
            lastToolUse = &block;
            const auto* name = stringMember(block, "name");
            if (name != nullptr && text::startsWith(*name, "mcp__zentrova__")) {
                result.callsPeltoTool = true;
            }
        } else if (blockHasType(block, "text")) {
            if (const auto* t = stringMember(block, "text")) {
                auto cleaned = trimmed(*t);
                if (!cleaned.empty()) {
                    texts.push_back(std::move(cleaned));
                }
            }
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        joined += (i == 0 ? "" : "\n") + texts[i];
    }
    if (!texts.empty()) {
        result.assistantText = joined;
    }

    const bool sidechain = isTrue(line, "isSidechain");
    const bool apiErrorLine = isTrue(line, "isApiErrorMessage");
    if (apiErrorLine && !sidechain) {
        if (const auto* code = stringMember(line, "error")) {
            std::optional<TranscriptConverter::Time> when;
            if (const auto* stamp = stringMember(line, "timestamp")) {
                when = TranscriptConverter::isoDate(*stamp);
            }
            result.apiError = TranscriptApiError{*code, joined, when};
        }
    }
    if (lastToolUse != nullptr) {
        if (const auto* name = stringMember(*lastToolUse, "name")) {
            result.toolName = *name;
        }
    }
    const auto* stop = stringMember(message, "stop_reason");
    if (stop != nullptr && (*stop == "end_turn" || *stop == "stop_sequence") && !sidechain && !apiErrorLine &&
        !anyToolUse && result.assistantText && !text::startsWith(*result.assistantText, "<") &&
        !text::startsWith(*result.assistantText, "[Request interrupted")) {
        result.finalReply = result.assistantText;
    }

    const auto* model = stringMember(message, "model");
    const bool unknownModel = model == nullptr || model->empty();
    Json moved = std::move(message);
    moved["role"] = "assistant";
    if (unknownModel) {
        moved["model"] = "unknown";
    }
    Json data = envelope(line);
    data["message"] = std::move(moved);
    result.output = encodeKeeping(std::move(data), kept);
}

void user(TranscriptConverter::Parsed& result, Json& line, Json* kept) {
    if (isTrue(line, "isMeta") || isTrue(line, "isCompactSummary")) {
        return;
    }
    const auto* uuid = stringMember(line, "uuid");
    const auto messageIt = line.find("message");
    if (uuid == nullptr || messageIt == line.end() || !messageIt->is_object()) {
        return;
    }
    auto& message = *messageIt;
    std::optional<std::string> origin;
    if (const auto originIt = line.find("origin"); originIt != line.end() && originIt->is_object()) {
        if (const auto* kind = stringMember(*originIt, "kind")) {
            origin = *kind;
        }
    }
    const auto contentIt = message.find("content");
    if (contentIt == message.end()) {
        return;
    }
    if (contentIt->is_string()) {
        slashOrHarness(result, contentIt->get_ref<const std::string&>(), *uuid, origin, line, message, kept);
        return;
    }
    if (!isArrayOfObjects(*contentIt)) {
        return;
    }
    for (const auto& block : *contentIt) {
        if (blockHasType(block, "tool_result")) {
            Json data = envelope(line);
            Json moved = std::move(message);
            moved["role"] = "user";
            data["message"] = std::move(moved);
            if (const auto resultIt = line.find("toolUseResult"); resultIt != line.end()) {
                if (TranscriptConverter::jsonSize(*resultIt) <= TranscriptConverter::toolResultLimit) {
                    data["toolUseResult"] = *resultIt;
                }
            }
            result.output = encodeKeeping(std::move(data), kept);
            return;
        }
    }
    if (contentIt->empty()) {
        return;
    }
    std::string joined;
    bool first = true;
    for (const auto& block : *contentIt) {
        std::optional<std::string> piece;
        if (blockHasType(block, "text")) {
            if (const auto* t = stringMember(block, "text")) {
                piece = *t;
            }
        } else if (blockHasType(block, "image")) {
            piece = "[image]";
        }
        if (piece) {
            joined += (first ? "" : "\n") + *piece;
            first = false;
        }
    }
    slashOrHarness(result, joined, *uuid, origin, line, message, kept);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

} // namespace

TranscriptConverter::Parsed TranscriptConverter::convert(std::string_view line) {
    return convert(line, nullptr);
}

TranscriptConverter::Parsed TranscriptConverter::convert(std::string_view line, Json* recordValue) {
    Parsed result;
    auto parsed = platform::json::tryParse(line);
    if (!parsed || !parsed->is_object()) {
        return result;
    }
    auto& object = *parsed;
    const auto* type = stringMember(object, "type");
    if (type == nullptr) {
        return result;
    }
    if (*type == "summary") {
        result.summary = trimmedTitle(object, "summary");
    } else if (*type == "ai-title") {
        result.summary = trimmedTitle(object, "aiTitle");
    } else if (*type == "custom-title") {
        result.customTitle = trimmedTitle(object, "customTitle");
    } else if (*type == "assistant") {
        assistant(result, object, recordValue);
    } else if (*type == "user") {
        user(result, object, recordValue);
    }
    if (const auto* entrypoint = stringMember(object, "entrypoint")) {
        result.entrypoint = *entrypoint;
    }
    if (const auto* stamp = stringMember(object, "timestamp")) {
        result.timestamp = isoDate(*stamp);
    }
    return result;
}

TranscriptConverter::Output TranscriptConverter::encode(const Json& agentData) {
    auto encoded = encodeOutput(agentData);
    return encoded ? Output::of(std::move(encoded->bytes)) : Output::skip();
}

std::optional<TranscriptConverter::Time> TranscriptConverter::isoDate(std::string_view value) {
    std::size_t at = 0;
    auto number = [&](std::size_t count) -> std::optional<int> {
        if (value.size() - at < count) {
            return std::nullopt;
        }
        int n = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = value[at + i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            n = n * 10 + (c - '0');
        }
        at += count;
        return n;
    };
    auto literal = [&](char c) {
        if (at >= value.size() || value[at] != c) {
            return false;
        }
        ++at;
        return true;
    };
    const auto year = number(4);
    if (!year || !literal('-'))
        return std::nullopt;
    const auto month = number(2);
    if (!month || !literal('-'))
        return std::nullopt;
    const auto day = number(2);
    if (!day || !literal('T'))
        return std::nullopt;
    const auto hour = number(2);
    if (!hour || !literal(':'))
        return std::nullopt;
    const auto minute = number(2);
    if (!minute || !literal(':'))
        return std::nullopt;
    const auto second = number(2);
    if (!second)
        return std::nullopt;
    std::int64_t micros = 0;
    if (at < value.size() && value[at] == '.') {
        ++at;
        std::size_t digits = 0;
        std::int64_t scale = 100000;
        while (at < value.size() && value[at] >= '0' && value[at] <= '9') {
            if (digits < 6) {
                micros += (value[at] - '0') * scale;
                scale /= 10;
            }
            ++digits;
            ++at;
        }
        if (digits == 0)
            return std::nullopt;
    }
    int offsetMinutes = 0;
    if (literal('Z')) {
    } else if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
        const int sign = value[at] == '+' ? 1 : -1;
        ++at;
        const auto oh = number(2);
        if (!oh || !literal(':'))
            return std::nullopt;
        const auto om = number(2);
        if (!om || *oh > 23 || *om > 59)
            return std::nullopt;
        offsetMinutes = sign * (*oh * 60 + *om);
    } else {
        return std::nullopt;
    }
    if (at != value.size())
        return std::nullopt;
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (*month < 1 || *month > 12 || *day < 1 || *day > monthDays[*month - 1] || *hour > 23 || *minute > 59 ||
        *second > 60) {
        return std::nullopt;
    }
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    if (*month == 2 && *day == 29 && !leap)
        return std::nullopt;
    const auto days = daysFromCivil(*year, unsigned(*month), unsigned(*day));
    const std::int64_t seconds =
        days * 86400 + std::int64_t(*hour) * 3600 + std::int64_t(*minute) * 60 + *second - offsetMinutes * 60;
    // The clock counts nanoseconds, so it holds only about 1678 to 2261; a date beyond is not one it can
    // read.
    static constexpr std::int64_t reach =
        std::chrono::duration_cast<std::chrono::seconds>(Time::duration::max()).count() - 1;
    if (seconds >= reach || seconds <= -reach)
        return std::nullopt;
    return Time(std::chrono::duration_cast<Time::duration>(std::chrono::seconds(seconds) +
                                                           std::chrono::microseconds(micros)));
}

std::string TranscriptConverter::truncate(std::string_view value, std::size_t limit) {
    if (value.size() <= limit) {
        return std::string(value);
    }
    const auto count = text::characterCount(value);
    if (count <= limit) {
        return std::string(value);
    }
    return text::prefixCharacters(value, limit) + "\n…[truncated " + std::to_string(count - limit) +
           " characters]";
}

std::string TranscriptConverter::displayText(std::string_view value) {
    const auto t = trimmed(value);
    if (text::startsWith(t, "<local-command-") ||
        text::startsWith(t, "Caveat: The messages below were generated")) {
        return {};
    }
    const auto open = t.find("<command-name>");
    if (open != std::string::npos) {
        const auto nameStart = open + std::string_view("<command-name>").size();
        const auto close = t.find("</command-name>", nameStart);
        if (close != std::string::npos) {
            const auto name = t.substr(nameStart, close - nameStart);
            std::string args;
            const auto argsOpen = t.find("<command-args>");
            if (argsOpen != std::string::npos) {
                const auto argsStart = argsOpen + std::string_view("<command-args>").size();
                const auto argsClose = t.find("</command-args>", argsStart);
                if (argsClose != std::string::npos) {
                    args = t.substr(argsStart, argsClose - argsStart);
                }
            }
            return text::trim(name + " " + args, text::isSpaceOrTab);
        }
    }
    return t;
}

std::optional<std::string>
TranscriptConverter::slashCommandRecord(const SlashCommandLine& command,
                                        const std::optional<SlashOutputLine>& output,
                                        std::optional<Time> occurredAt) {
    Json ev{{"t", "slash-command"}, {"command", command.command}};
    if (command.args && !command.args->empty()) {
        ev["args"] = *command.args;
    }
    if (output) {
        ev["output"] = output->text;
        ev["stream"] = output->isError ? "stderr" : "stdout";
        if (output->truncated) {
            ev["truncated"] = true;
        }
    }
    const auto when = occurredAt.value_or(std::chrono::system_clock::now());
    const double seconds = std::chrono::duration<double>(when.time_since_epoch()).count();
    const auto millis = std::int64_t(std::llround(seconds * 1000.0));
    const Json data{{"id", command.id},
                    {"time", millis},
                    {"role", "agent"},
                    {"claudeUuid", command.id},
                    {"ev", std::move(ev)}};
    const Json record{
        {"role", "agent"}, {"content", Json{{"type", "session"}, {"data", data}}}, {"meta", metaObject()}};
    return serialise(record);
}

std::size_t TranscriptConverter::jsonSize(const Json& value) {
    const auto bytes = serialise(Json{{"v", value}});
    return bytes ? bytes->size() : std::numeric_limits<std::size_t>::max();
}

} // namespace zentrova::app
