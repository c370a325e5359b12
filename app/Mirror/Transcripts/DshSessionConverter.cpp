/*
 * Decodes a session file's compressed frames into lines, parses each line as one JSON event and
 * maps the events to messages, reply signals and completions. head and promptSummary get the frame
 * list from ZstdDecoder and hand frames to readLines; head then picks out header, title and first
 * prompts itself, while promptSummary runs convert frame by frame. convert works on lines already
 * read and keeps nothing between calls, so the model known so far has to be passed in. Lines that
 * do not parse or lack needed members are passed over, and head and convert share titleText and
 * typedPrompt so that both judge an event alike.
 */
#include "app/Mirror/Transcripts/DshSessionConverter.hpp"

#include "app/Mirror/Transcripts/CodexRolloutConverter.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace zentrova::app {

using platform::Json;
namespace text = platform::text;

namespace {

// Lives as long as the program, so objectMember can return a reference to it when a member is
// missing.
const Json emptyObject = Json::object();

// A member holding JSON null counts as missing, so callers test for one case only. The pointer
// leads into `object` and holds only while that object lives and is not changed.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// An empty result compares unequal to any string, which lets callers write stringMember(x, "type")
// == "text" without testing for presence first.
std::optional<std::string> stringMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

const Json& objectMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_object() ? *value : emptyObject;
}

/// The integer value of a JSON number (fractions cut off); none for anything else or out of range.
std::optional<std::int64_t> integerValue(const Json* value) {
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    // is_number_integer also holds for unsigned numbers, so these are excluded here and get their
    // own range check below.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto raw = value->get<std::uint64_t>();
        if (raw > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(raw);
    }
    const double raw = value->get<double>();
    // Casting a double outside the range of int64 is undefined; 9.2e18 lies just under 2^63 (about
    // 9.223e18), so what passes can be cast. A fraction is cut towards zero: 2.9 gives 2 and -2.9
    // gives -2.
    if (!std::isfinite(raw) || raw >= 9.2e18 || raw <= -9.2e18)
        return std::nullopt;
    return std::int64_t(raw);
}

std::optional<DshSessionConverter::WallTime> millisecondsDate(const Json* value) {
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    const double milliseconds = value->get<double>();
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) > 8.64e15)
        return std::nullopt;
    // Whole milliseconds and the fraction apart: a double of nanoseconds since 1970 would lose them.
    const double whole = std::floor(milliseconds);
    // As floor rounds down, the fraction is never negative, even before 1970: 1500.25 gives 1500
    // ms and 250000 ns, -0.25 gives -1 ms and 750000 ns.
    const auto fraction = std::int64_t(std::llround((milliseconds - whole) * 1e6));
    return DshSessionConverter::WallTime(std::chrono::duration_cast<DshSessionConverter::WallTime::duration>(
        std::chrono::milliseconds(std::int64_t(whole)) + std::chrono::nanoseconds(fraction)));
}

bool sourceKindIs(const Json& data, std::string_view kind) {
    const Json* source = member(data, "source");
    return source != nullptr && source->is_object() && stringMember(*source, "kind") == kind;
}

// Built from session and sequence number alone, so converting the same event again yields the same
// id. Session "session-X" with seq 12 gives "dsh-session-X-12".
std::string localId(const std::string& sessionId, std::int64_t seq) {
    return "dsh-" + sessionId + "-" + std::to_string(seq);
}

/// Whether the prompt carries the marker the daemon puts into the prompts it sends. A prompt that
/// merely names one of the daemon's tools was typed by a person and does not count.
bool drivenByDaemon(std::string_view prompt) {
    return prompt.find(DshSessionConverter::systemMarker) != std::string_view::npos;
}

// Closes the descriptor on every way out of the scope that holds it, including an exception thrown
// while frames are decoded. A negative fd means the open failed and is left alone.
struct FileHandle {
    int fd = -1;
    ~FileHandle() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Fills `into` to its present size, so the caller sizes it first. pread may deliver fewer bytes
// than asked for, hence the loop; it takes its own offset and leaves the descriptor's position
// alone.
bool readExactly(int fd, std::uint64_t offset, std::vector<std::uint8_t>& into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = ::pread(fd, into.data() + done, into.size() - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ends before the range is full, for example because it was cut short
        // after its frames were listed. The partly filled buffer must then not be used.
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

} // namespace

std::vector<std::string> DshSessionConverter::lines(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Runs one step past the last byte so that the end closes a piece just as a line feed does.
    // "a\n\nb" gives "a" at index 1, nothing at index 2 because the piece is empty, and "b" at
    // index 4.
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == 0x0A) {
            if (i > start)
                out.emplace_back(reinterpret_cast<const char*>(bytes.data() + start), i - start);
            start = i + 1;
        }
    }
    return out;
}

std::vector<std::string> DshSessionConverter::readLines(const std::filesystem::path& file,
                                                        std::span<const ZstdDecoder::Frame> frames) {
    std::vector<std::string> out;
    if (frames.empty())
        return out;
    FileHandle handle{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (handle.fd < 0)
        return out;
    std::vector<std::uint8_t> stored;
    for (const auto& frame : frames) {
        // An empty or reversed range is dropped before its length is used, and the size limit is
        // applied before the buffer grows to the frame's size.
        if (frame.skippable || frame.end <= frame.start || frame.end - frame.start > maxStoredFrameSize)
            continue;
        stored.resize(std::size_t(frame.end - frame.start));
        if (!readExactly(handle.fd, frame.start, stored))
            continue;
        try {
            // The buffer holds just this frame, so its offsets start again at 0 instead of at the
            // frame's place in the file.
            const auto decoded =
                ZstdDecoder::decodeFrame(stored, ZstdDecoder::Frame{0, stored.size(), false});
            // Each frame is split by itself: a line running across two frames would come out as
            // two pieces.
            auto split = lines(decoded);
            out.insert(out.end(), std::make_move_iterator(split.begin()),
                       std::make_move_iterator(split.end()));
        } catch (const ZstdDecoder::Failure&) {
            // A damaged frame loses only its own lines.
        }
    }
    return out;
}

// The fields of a "session" event lie at the top level of the line, not under "data" as with the
// other events. A header without an id is still returned; head uses that to go on looking for one
// that has it.
std::optional<DshSessionConverter::Header> DshSessionConverter::parseHeader(std::string_view line) {
    const auto parsed = platform::json::tryParse(line);
    if (!parsed || !parsed->is_object() || stringMember(*parsed, "type") != "session")
        return std::nullopt;
    const Json& object = *parsed;
    Header header;
    header.id = stringMember(object, "id");
    header.cwd = stringMember(object, "cwd");
    // An empty working directory is treated like a missing one, so callers need not test for both.
    if (header.cwd && header.cwd->empty())
        header.cwd.reset();
    header.createdAt = millisecondsDate(member(object, "createdAt"));
    header.origin = stringMember(object, "origin");
    header.parentSession = stringMember(object, "parentSession");
    // A missing or non-numeric depth or version becomes 0, which cannot be told apart from a
    // stored 0.
    header.delegationDepth = integerValue(member(object, "delegationDepth")).value_or(0);
    header.version = integerValue(member(object, "version")).value_or(0);
    return header;
}

DshSessionConverter::Head DshSessionConverter::head(const std::filesystem::path& file,
                                                    std::size_t maxFrames) {
    auto walk = ZstdDecoder::frames(file, 0);
    // Cuts the list before anything is decoded, so the limit bounds the decoding work. Listed
    // frames that readLines then passes over use up part of the limit too.
    if (walk.frames.size() > maxFrames)
        walk.frames.resize(maxFrames);
    Head result;
    bool searchingPrompt = true;
    for (const auto& line : readLines(file, walk.frames)) {
        // Until a header with an id is found, a later "session" event replaces an earlier one
        // without an id. After that the header stays as it is, and further "session" lines fall
        // through to the checks below.
        if (!result.header.id) {
            if (auto header = parseHeader(line)) {
                result.header = std::move(*header);
                continue;
            }
        }
        const auto parsed = platform::json::tryParse(line);
        if (!parsed || !parsed->is_object())
            continue;
        const auto type = stringMember(*parsed, "type");
        const Json* data = member(*parsed, "data");
        if (!type || data == nullptr || !data->is_object())
            continue;
        // The last usable title wins; an event with an empty title leaves the earlier one and its
        // flag in place.
        if (*type == "session/title") {
            if (auto title = titleText(*data)) {
                result.title = std::move(title->first);
                result.titleIsGenerated = title->second;
            }
        } else if (*type == "user/message") {
            // Set once a second typed prompt was seen. Later prompts are not examined, so the
            // marker is looked for in the first two only.
            if (!searchingPrompt)
                continue;
            auto prompt = typedPrompt(*data);
            if (!prompt)
                continue;
            // Has to come before the prompt is moved into firstUserText below.
            if (drivenByDaemon(*prompt))
                result.driverIsPelto = true;
            if (!result.firstUserText) {
                result.firstUserText = std::move(*prompt);
            } else {
                result.hasFollowUp = true;
                searchingPrompt = false;
            }
        } else if (*type == "request/context") {
            // Keeps the first model named in the frames read, whereas convert goes on to the
            // latest one.
            if (!result.model)
                result.model = stringMember(*data, "model");
        }
    }
    return result;
}

// Counting through convert makes the number agree with the userTexts the conversion reports. Only
// these are used here, so no model is needed and the messages built along the way are discarded
// with each chunk.
DshSessionConverter::PromptSummary DshSessionConverter::promptSummary(const std::filesystem::path& file,
                                                                      const std::string& sessionId) {
    PromptSummary summary;
    const auto walk = ZstdDecoder::frames(file, 0);
    for (const auto& frame : walk.frames) {
        if (frame.skippable)
            continue;
        const auto chunk = convert(readLines(file, std::span(&frame, 1)), sessionId, std::nullopt);
        if (!summary.first && !chunk.userTexts.empty())
            summary.first = chunk.userTexts.front();
        summary.count += std::int64_t(chunk.userTexts.size());
    }
    return summary;
}

// Blank titles give none, so the callers keep the title they already have.
std::optional<std::pair<std::string, bool>> DshSessionConverter::titleText(const Json& data) {
    const auto title = stringMember(data, "title");
    if (!title)
        return std::nullopt;
    std::string trimmed = text::trim(*title, text::isSpaceOrNewline);
    if (trimmed.empty())
        return std::nullopt;
    return std::pair{std::move(trimmed), sourceKindIs(data, "provider")};
}

// Attachments stand in the text as placeholders, each part on a line of its own: the text "Look",
// an image and a file named a.txt give "Look\n[image]\n[file: a.txt]". A prompt of just an image
// therefore still counts as typed, while one of only blank text does not.
std::optional<std::string> DshSessionConverter::typedPrompt(const Json& data) {
    if (!sourceKindIs(data, "user"))
        return std::nullopt;
    const Json* content = member(data, "content");
    if (content == nullptr || !content->is_array())
        return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& item : *content) {
        if (!item.is_object())
            continue;
        const auto type = stringMember(item, "type");
        if (type == "text") {
            if (auto said = stringMember(item, "text"))
                parts.push_back(std::move(*said));
        } else if (type == "image") {
            parts.emplace_back("[image]");
        } else if (type == "file") {
            const Json* attachment = member(item, "attachment");
            std::optional<std::string> name;
            if (attachment != nullptr && attachment->is_object())
                name = stringMember(*attachment, "name");
            parts.push_back(name ? "[file: " + *name + "]" : std::string("[file]"));
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += parts[i];
    }
    std::string trimmed = text::trim(joined, text::isSpaceOrNewline);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// Translates dsh's lower-case tool names to the display names and reshapes the input where the
// argument names differ. The input is made once up front, and each branch then either passes it on
// whole or builds a new object from it.
std::pair<std::string, Json> DshSessionConverter::toolInput(const std::string& name, const Json* arguments) {
    // An empty argument string stands for a call without arguments and becomes an empty object
    // directly. The type is tested before get_ref, which throws when the value is not a string.
    Json input =
        arguments != nullptr && arguments->is_string() && arguments->get_ref<const std::string&>().empty()
            ? Json::object()
            : CodexRolloutConverter::toolArguments(arguments, true);
    // Only command and description are shown, and other arguments are left out. If neither is a
    // string, the whole input is passed on so that the call does not appear empty.
    if (name == "bash") {
        Json rendered = Json::object();
        for (const char* key : {"command", "description"})
            if (auto value = stringMember(input, key))
                rendered[key] = *value;
        return {"Bash", rendered.empty() ? std::move(input) : std::move(rendered)};
    }
    if (name == "read")
        return {"Read", std::move(input)};
    if (name == "write")
        return {"Write", std::move(input)};
    if (name == "edit")
        return {"Edit", std::move(input)};
    if (name == "glob")
        return {"Glob", std::move(input)};
    if (name == "web_fetch")
        return {"WebFetch", std::move(input)};
    if (name == "grep") {
        if (input.is_object()) {
            if (const auto found = input.find("include"); found != input.end()) {
                // Copied before the erase, which invalidates `found`. A null "include" is removed
                // without setting "glob"; any other value takes the place of a "glob" already
                // there.
                Json pattern = *found;
                input.erase(found);
                if (!pattern.is_null())
                    input["glob"] = std::move(pattern);
            }
        }
        return {"Grep", std::move(input)};
    }
    // Fills in what an entry lacks and keeps its other members: {"content": "Test"} becomes
    // content "Test", activeForm "Test" and status "pending". Entries that are not objects are
    // dropped, and a missing list gives an empty one.
    if (name == "todo_write") {
        Json todos = Json::array();
        if (const Json* list = member(input, "todos"); list != nullptr && list->is_array()) {
            for (const auto& entry : *list) {
                if (!entry.is_object())
                    continue;
                Json todo = entry;
                if (!todo.contains("activeForm"))
                    todo["activeForm"] = stringMember(entry, "content").value_or("");
                if (!todo.contains("status"))
                    todo["status"] = "pending";
                todos.push_back(std::move(todo));
            }
        }
        return {"TodoWrite", Json{{"todos", std::move(todos)}}};
    }
    if (name == "web_search") {
        std::string query;
        if (const Json* list = member(input, "queries"); list != nullptr && list->is_array()) {
            // A flag rather than a test for an empty query, so an empty first entry still gets its
            // separator: ["a", "b"] gives "a | b" and ["", "b"] gives " | b".
            bool first = true;
            for (const auto& entry : *list) {
                if (!entry.is_string())
                    continue;
                if (!first)
                    query += " | ";
                query += entry.get<std::string>();
                first = false;
            }
        }
        return {"WebSearch", Json{{"query", std::move(query)}}};
    }
    // Tools without a mapping keep their own name and their input unchanged.
    return {name, std::move(input)};
}

// Flattens a tool's result to plain text, calling itself for nested "tool-result" items: a text
// "a" followed by a nested result holding "b" gives "a\nb". Items with neither text nor a nested
// result are left out, and content that is neither string nor array gives an empty text.
std::string DshSessionConverter::resultText(const Json& content) {
    if (content.is_string())
        return content.get<std::string>();
    if (!content.is_array())
        return {};
    std::string joined;
    bool first = true;
    for (const auto& item : content) {
        if (!item.is_object())
            continue;
        std::string piece;
        if (auto said = stringMember(item, "text"))
            piece = std::move(*said);
        else if (stringMember(item, "type") == "tool-result")
            piece = member(item, "content") != nullptr ? resultText(*member(item, "content")) : std::string();
        else
            continue;
        // Depends on the flag and not on the joined text, so an empty piece still takes up a line.
        if (!first)
            joined += '\n';
        joined += piece;
        first = false;
    }
    return joined;
}

std::optional<std::string> DshSessionConverter::isoTimestamp(const Json& value) {
    if (!value.is_number())
        return std::nullopt;
    const double milliseconds = value.get<double>();
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) > 8.64e15)
        return std::nullopt;
    const auto whole = std::int64_t(std::floor(milliseconds));
    std::int64_t seconds = whole / 1000;
    std::int64_t fraction = whole % 1000;
    // Division cuts towards zero, so times before 1970 leave a negative remainder. -1 ms gives 0 s
    // and -1, which becomes -1 s and 999: 1969-12-31T23:59:59.999Z.
    if (fraction < 0) {
        fraction += 1000;
        seconds -= 1;
    }
    const std::time_t stamp = std::time_t(seconds);
    std::tm parts{};
    if (::gmtime_r(&stamp, &parts) == nullptr)
        return std::nullopt;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, int(fraction));
    return std::string(buffer);
}

// Handles the lines in order, since model, title and reply signals depend on what came before.
// Events of a kind not named below yield nothing but still move lastSeq.
DshSessionConverter::ChunkResult DshSessionConverter::convert(const std::vector<std::string>& lines,
                                                              const std::string& sessionId,
                                                              const std::optional<std::string>& model) {
    ChunkResult result;
    // Starts from the model the caller already knows, so a message that precedes any naming in
    // this chunk still carries it.
    result.model = model;
    for (const auto& line : lines) {
        const auto parsed = platform::json::tryParse(line);
        if (!parsed || !parsed->is_object())
            continue;
        const auto type = stringMember(*parsed, "type");
        const auto seq = integerValue(member(*parsed, "seq"));
        // Without a sequence number there is no id to build and no position to report, so the line
        // is dropped.
        if (!type || !seq)
            continue;
        // Missing data becomes an empty object; the branches below then simply find no members.
        const Json& data = objectMember(*parsed, "data");
        const Json* timeValue = member(*parsed, "time");
        const auto timestamp = timeValue != nullptr ? isoTimestamp(*timeValue) : std::nullopt;
        const auto at = millisecondsDate(timeValue);
        const std::string uuid = localId(sessionId, *seq);
        // The frame shared by assistant messages and tool results. A time that cannot be read
        // leaves the timestamp out and does not stop the message.
        const auto agentData = [&](std::string dataType) {
            Json object{{"type", std::move(dataType)}, {"uuid", uuid}};
            if (timestamp)
                object["timestamp"] = *timestamp;
            return object;
        };

        // These events mean the last answer no longer stands as the current reply, so the signal
        // goes out even if the event yields no message below.
        if (*type == "user/message" || *type == "turn/start" || *type == "tool/result" ||
            *type == "approval/asked")
            result.replySignals.push_back(MirrorReplySignal::clear());

        if (*type == "session/title") {
            if (auto title = titleText(data)) {
                result.title = std::move(title->first);
                result.titleIsGenerated = title->second;
            }
        } else if (*type == "request/context") {
            if (auto named = stringMember(data, "model"); named && !named->empty())
                result.model = std::move(*named);
        } else if (*type == "user/message") {
            if (auto prompt = typedPrompt(data)) {
                if (drivenByDaemon(*prompt))
                    result.driverIsPelto = true;
                // Recorded before the message is built, so a prompt counts as typed even when
                // userPromptRecord returns nothing.
                result.userTexts.push_back(*prompt);
                if (auto record = CodexRolloutConverter::userPromptRecord(*prompt))
                    result.items.push_back({*seq, TranscriptConverter::Output::of(std::move(*record))});
            }
        } else if (*type == "assistant/message") {
            // Clears first and sets a reply only further down. A message that calls tools, or
            // whose content cannot be used, thus leaves no earlier reply standing.
            result.replySignals.push_back(MirrorReplySignal::clear());
            const Json* message = member(data, "message");
            if (message == nullptr || !message->is_object())
                continue;
            const Json* content = member(*message, "content");
            if (content == nullptr || !content->is_array())
                continue;
            // The model named in the message itself takes precedence over the one from
            // "request/context" and also holds for later messages.
            if (const Json* source = member(*message, "source"); source != nullptr && source->is_object())
                if (auto named = stringMember(*source, "model"); named && !named->empty())
                    result.model = std::move(*named);
            Json blocks = Json::array();
            std::string said;
            bool hasToolCall = false;
            for (const auto& item : *content) {
                if (!item.is_object())
                    continue;
                const auto itemType = stringMember(item, "type");
                // Set before name and id are checked: even a call that is not shown keeps the text
                // beside it from being reported as the reply.
                if (itemType == "tool-call")
                    hasToolCall = true;
                if (itemType == "text") {
                    std::string trimmed =
                        text::trim(stringMember(item, "text").value_or(""), text::isSpaceOrNewline);
                    if (trimmed.empty())
                        continue;
                    if (!said.empty())
                        said += '\n';
                    said += trimmed;
                    blocks.push_back(Json{{"type", "text"}, {"text", std::move(trimmed)}});
                } else if (itemType == "tool-call") {
                    const auto name = stringMember(item, "name");
                    const auto id = stringMember(item, "id");
                    // A tool result refers to its call by id, so a call without one is left out,
                    // as is one without a name.
                    if (!name || !id)
                        continue;
                    auto [shown, input] = toolInput(*name, member(item, "arguments"));
                    blocks.push_back(Json{{"type", "tool_use"},
                                          {"id", *id},
                                          {"name", std::move(shown)},
                                          {"input", std::move(input)}});
                }
            }
            // A message with nothing to show is dropped whole: it adds nothing to the token usage
            // or to lastAssistantText, though a model it named has already been taken over.
            if (blocks.empty())
                continue;
            result.sawAssistant = true;
            if (!said.empty()) {
                result.lastAssistantText = said;
                // Text that accompanies a tool call is not the end of the answer, so only a
                // message without calls is signalled as a reply.
                if (!hasToolCall)
                    result.replySignals.push_back(MirrorReplySignal::reply(*seq, said));
            }
            Json body{{"id", stringMember(*message, "id").value_or(uuid)},
                      {"role", "assistant"},
                      {"model", result.model.value_or("dsh")},
                      {"content", std::move(blocks)}};
            if (const Json* usage = member(data, "usage"); usage != nullptr && usage->is_object()) {
                const TokenUsage own{integerValue(member(*usage, "inputTokens")).value_or(0),
                                     integerValue(member(*usage, "outputTokens")).value_or(0),
                                     integerValue(member(*usage, "cacheReadTokens")).value_or(0)};
                // The chunk's totals are summed over its messages, while each message body carries
                // only its own numbers.
                result.usage.input += own.input;
                result.usage.output += own.output;
                result.usage.cacheRead += own.cacheRead;
                body["usage"] = Json{{"input_tokens", own.input},
                                     {"output_tokens", own.output},
                                     {"cache_read_input_tokens", own.cacheRead}};
            }
            Json object = agentData("assistant");
            object["message"] = std::move(body);
            result.items.push_back({*seq, TranscriptConverter::encode(object)});
        } else if (*type == "tool/result") {
            const Json* message = member(data, "message");
            if (message == nullptr || !message->is_object())
                continue;
            // The id may stand in the message or in its source; the first is preferred. It becomes
            // tool_use_id and has to match the "id" of the tool_use block written above, or the
            // result cannot be tied to its call.
            auto callId = stringMember(*message, "toolCallId");
            if (!callId)
                if (const Json* source = member(*message, "source"); source != nullptr && source->is_object())
                    callId = stringMember(*source, "callId");
            if (!callId)
                continue;
            const Json* content = member(*message, "content");
            Json block{{"type", "tool_result"},
                       {"tool_use_id", *callId},
                       {"content", content != nullptr ? resultText(*content) : std::string()}};
            if (const Json* failed = member(*message, "isError");
                failed != nullptr && failed->is_boolean() && failed->get<bool>())
                block["is_error"] = true;
            // Tool results travel as messages with the role "user", as in Claude Code transcripts.
            Json object = agentData("user");
            object["message"] = Json{{"role", "user"}, {"content", Json::array({std::move(block)})}};
            result.items.push_back({*seq, TranscriptConverter::encode(object)});
        } else if (*type == "turn/end") {
            const Json& reason = objectMember(data, "reason");
            const auto kind = stringMember(reason, "kind");
            const auto turn = integerValue(member(data, "turn")).value_or(0);
            // Only a completed turn confirms the reply given before it; an error or any other
            // reason withdraws it.
            result.replySignals.push_back(kind == "completed" ? MirrorReplySignal::finished()
                                                              : MirrorReplySignal::clear());
            // The sequence number keeps keys apart where the turn number is missing and read as 0.
            // Turn 3 ending at seq 41 gives "turn-3-41". Reasons other than "completed" and
            // "error" report no completion.
            const std::string key = "turn-" + std::to_string(turn) + "-" + std::to_string(*seq);
            if (kind == "completed")
                result.completions.push_back({key, at, std::nullopt, MirrorTransitionKind::done});
            else if (kind == "error")
                result.completions.push_back({key, at, stringMember(objectMember(reason, "error"), "message"),
                                              MirrorTransitionKind::error});
        } else if (*type == "approval/asked") {
            const auto id = stringMember(data, "id");
            if (id) {
                std::optional<std::string> said;
                // Joins what is there: tool "bash" and reason "network" give "bash: network", one
                // alone stands without the colon, and with neither the text stays empty.
                for (const char* key : {"toolName", "reason"}) {
                    if (auto piece = stringMember(data, key))
                        said = said ? *said + ": " + *piece : *piece;
                }
                result.completions.push_back({"approval-" + *id, at, said, MirrorTransitionKind::permission});
            }
        } else if (*type == "approval/decided") {
            if (auto id = stringMember(data, "id"))
                result.decidedApprovals.insert("approval-" + *id);
        }
        // Not reached by lines left through `continue` above, so these do not move it.
        result.lastSeq = *seq;
    }
    // Done after the loop because a decision comes later than its question. Questions already
    // decided in this chunk need no prompt; decidedApprovals stays in the result for those asked
    // in an earlier chunk. Finished and failed turns are not affected.
    std::erase_if(result.completions, [&](const MirrorTurnCompletion& completion) {
        return completion.kind == MirrorTransitionKind::permission &&
               result.decidedApprovals.count(completion.key) > 0;
    });
    return result;
}

} // namespace zentrova::app
