/*
 * Turns one transcript line into the facts the mirror needs and, for lines that are shown, the
 * bytes of a record. convert first tries the quick reading, which scans the line into a tree of
 * byte ranges and copies from it; when that declines, the same line is read again by
 * convertByDocument through a full JSON document. Both must give the same answer, so a rule
 * changed in assistant, user or envelope has to change in its quick counterpart as well. Rules for
 * user texts are shared through userTextRules. Records are kept within a size by cutting strings
 * in encodeOutput.
 */
#include "app/Mirror/Transcripts/TranscriptConverter.hpp"

#include "app/Mirror/Transcripts/TranscriptLineTree.hpp"
#include "domain/DomainID.hpp"
#include "kit/Messages/HarnessMessageClassifier.hpp"
#include "kit/Messages/SlashCommandTextParser.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <cmath>
#include <limits>
#include <span>

namespace zentrova::app {

using platform::Json;
namespace text = platform::text;

namespace {

// Characters kept of a string on the first try of encodeOutput. The quick reading gives up a
// record that might need this cut.
constexpr std::size_t firstLimit = 20000;
// Used when the record is still over recordByteLimit after the first try, or when that try wrote
// nothing.
constexpr std::size_t secondLimit = 2000;
// Counted in bytes of the whole record, unlike the two limits above, which count characters of one
// string.
constexpr std::size_t recordByteLimit = 200000;

Json metaObject() {
    return Json{{"sentFrom", std::string(TranscriptConverter::sentFrom)}};
}

std::string trimmed(std::string_view value) {
    return text::trim(value, text::isSpaceOrNewline);
}

// The pointer refers into the object, so it is good only while that member stays in place. Null
// stands for both a missing member and one that is not a string.
const std::string* stringMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return nullptr;
    }
    return it->get_ptr<const std::string*>();
}

// Only a JSON true counts; a 1 or the text "true" does not.
bool isTrue(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> trimmedTitle(const Json& object, const char* key) {
    const auto* value = stringMember(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // A title of nothing but white space is treated as missing, so it cannot take the place of a
    // real one.
    auto t = trimmed(*value);
    if (t.empty()) {
        return std::nullopt;
    }
    return t;
}

std::optional<std::string> serialise(const Json& value) {
    try {
        // A value that cannot be written is reported as nothing, so one bad line cannot throw out
        // of the conversion.
        return platform::json::writeCompact(value);
    } catch (...) {
        return std::nullopt;
    }
}

// Copies the value with its strings cut, going down through arrays and objects. Keys are kept
// whole, and numbers, booleans and null pass unchanged. needsCut has to recognise the same cases,
// or a value that needs cutting would be written as it is.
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
        // An object with type "base64" and a string in data loses that payload whatever its
        // length, since a payload cut in the middle with a note attached would no longer decode.
        // The member stays, as an empty string, and the object's other members are copied without
        // cutting.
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
    // Built once and reused, since the meta object depends on a constant only.
    static const std::string meta = metaObject().dump();
    try {
        // The literal pieces spell the keys in sorted order, the order outputRecordValue gives
        // when dumped. quickOutputRecord writes the same pieces, so the three must change
        // together.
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
    // Tries the generous limit first. For example, twelve strings of 18,000 ASCII letters need no
    // cut at 20,000 but make a record of over 216,000 bytes, so the second round cuts each to
    // 2,000 letters and a note, about 24,000 in all.
    for (const auto limit : {firstLimit, secondLimit}) {
        // Most output has nothing to cut; its record is then written around it as it is.
        std::optional<Json> cut;
        if (needsCut(data, limit)) {
            // Cuts from the untouched data in both rounds, so the second round's notes count the
            // characters missing from the full text and not from a copy already cut.
            cut = truncateStrings(data, limit);
        }
        auto bytes = outputRecord(cut ? *cut : data);
        // Data nested too deep or not writable gives nothing; when both rounds fail, the caller
        // gets no record.
        if (!bytes) {
            continue;
        }
        // The second round's record is accepted whatever its size, as there is no smaller limit to
        // try.
        if (bytes->size() <= recordByteLimit || limit == secondLimit) {
            return EncodedOutput{std::move(*bytes), std::move(cut)};
        }
    }
    return std::nullopt;
}

/// `TranscriptConverter::encode(data)`, and when asked the record's value beside its bytes (`data`
/// moved into it, or its cut copy).
TranscriptConverter::Output encodeKeeping(Json&& data, Json* value) {
    // Only reads data, which is therefore still whole when it is moved into the value below.
    auto encoded = encodeOutput(data);
    if (!encoded) {
        return TranscriptConverter::Output::skip();
    }
    // The value must match the bytes, so when strings were cut it is built from the cut copy and
    // not from data.
    if (value != nullptr) {
        *value = outputRecordValue(encoded->cut ? std::move(*encoded->cut) : std::move(data));
    }
    return TranscriptConverter::Output::of(std::move(encoded->bytes));
}

// Picks the few line fields that go into a record. type and uuid are present in every envelope, as
// empty strings when the line has none.
Json envelope(const Json& line) {
    Json out = Json::object();
    const auto* type = stringMember(line, "type");
    const auto* uuid = stringMember(line, "uuid");
    out["type"] = type ? *type : std::string();
    out["uuid"] = uuid ? *uuid : std::string();
    for (const char* key : {"parentUuid", "isSidechain", "timestamp"}) {
        const auto it = line.find(key);
        // A null is left out like a missing field. quickOutputRecord does the same in
        // envelopeField.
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
    // Serialised before the record is moved into kept; the other order would write an emptied
    // value.
    if (auto bytes = serialise(record)) {
        if (kept != nullptr) {
            *kept = std::move(record);
        }
        return TranscriptConverter::Output::of(std::move(*bytes));
    }
    return TranscriptConverter::Output::skip();
}

/// What a user text becomes, by the rules shared by both readings of a line; `records` writes the
/// records: `user(text)` a user text record, `harness()` the line's harness record, or nothing when
/// that reading cannot write it (the answer is then false and `result` is to be dropped).
template <typename Records>
bool userTextRules(TranscriptConverter::Parsed& result, const std::string& value, const std::string& uuid,
                   const std::optional<std::string>& origin, Records& records) {
    // The caveat text yields neither a record nor a user text; the line counts as handled.
    if (kit::SlashCommandTextParser::isCaveat(value)) {
        return true;
    }
    // Commands and their output are recognised before the classifier sees the text. A command
    // "/model" with the arguments "opus" is shown as "/model opus". userText stays unset, so a
    // command does not count as a prompt in TerminalSessionScanner::head.
    if (auto command = kit::SlashCommandTextParser::command(value)) {
        auto shown = command->command;
        if (command->args) {
            shown += " " + *command->args;
        }
        result.output = records.user(shown);
        // A command needs an identifier even when the line's uuid is empty, because
        // slashCommandRecord writes it as both id and claudeUuid. The fresh one differs on each
        // reading of the line.
        result.slashCommand =
            SlashCommandLine{command->command, command->args,
                             uuid.empty() ? domain::DomainID::newV7(std::chrono::system_clock::now()) : uuid};
        return true;
    }
    // Output makes no record by itself; slashCommandRecord is what writes it, together with its
    // command.
    if (auto output = kit::SlashCommandTextParser::output(value)) {
        result.slashOutput = SlashOutputLine{output->text, output->isError, output->truncated};
        return true;
    }
    const auto classification = kit::HarnessMessageClassifier::classify(value, origin, false);
    // Hidden texts end here with no record, yet the line counts as fully read.
    if (classification.isHidden()) {
        return true;
    }
    if (classification.isHuman()) {
        const auto shown = TranscriptConverter::displayText(value);
        if (shown.empty()) {
            return true;
        }
        // Only the record is cut to promptLimit; userText below keeps the whole shown text.
        result.output = records.user(TranscriptConverter::truncate(shown, TranscriptConverter::promptLimit));
        // Without a record the prompt is not reported as a user text either.
        if (result.output.isSkip()) {
            return true;
        }
        // Texts that begin with a tag or with the interruption notice still get their record, but
        // are not passed on as something the user wrote.
        if (!text::startsWith(shown, "<") && !text::startsWith(shown, "[Request interrupted")) {
            result.userText = shown;
        }
        return true;
    }
    // What is left is a harness message, which keeps its message structure instead of becoming a
    // plain user text.
    auto harness = records.harness();
    if (!harness) {
        return false;
    }
    result.output = std::move(*harness);
    return true;
}

/// The document reading's records of a user line.
struct DocumentUserRecords {
    // The members refer to the caller's values, so the object must not outlive the call that made
    // it.
    const std::string& value;
    const std::optional<std::string>& origin;
    const Json& line;
    const Json& message;
    Json* kept;

    TranscriptConverter::Output user(std::string_view text) const { return userTextRecord(text, kept); }

    std::optional<TranscriptConverter::Output> harness() const {
        Json copy = message;
        copy["role"] = "user";
        // The content becomes the plain text handed in, so a message made of blocks is stored as
        // its joined text.
        copy["content"] = value;
        Json data = envelope(line);
        data["message"] = std::move(copy);
        if (origin) {
            data["origin"] = Json{{"kind", *origin}};
        }
        return encodeKeeping(std::move(data), kept);
    }
};

void slashOrHarness(TranscriptConverter::Parsed& result, const std::string& value, const std::string& uuid,
                    const std::optional<std::string>& origin, const Json& line, const Json& message,
                    Json* kept) {
    DocumentUserRecords records{value, origin, line, message, kept};
    // The answer can be ignored: this reading's harness() always returns a value, even if that
    // value is a skip.
    userTextRules(result, value, uuid, origin, records);
}

// An empty array passes, so callers that need at least one block check for that themselves.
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

// Collects the facts of an assistant line first and then moves its message into the record. The
// line is changed by this, so whatever is needed from the message must be read before the move.
// quickAssistant follows the same steps on the tree.
void assistant(TranscriptConverter::Parsed& result, Json& line, Json* kept) {
    // Set before the checks, so a meta or incomplete line is also reported as an assistant line,
    // only without a record.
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
    // One element that is not an object rules out the whole message, as does an empty content.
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
            // Overwritten by each later call, so toolName comes from the last one in the message.
            // If that one has no name, toolName stays unset even when an earlier call had one.
            lastToolUse = &block;
            const auto* name = stringMember(block, "name");
            // One matching call among the blocks is enough to set the flag.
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
        // Blocks that are blank after trimming were left out above, so they add no empty lines:
        // "A", " " and "B" give "A\nB".
        joined += (i == 0 ? "" : "\n") + texts[i];
    }
    if (!texts.empty()) {
        // Left unset when no text remains, which keeps a message of tool calls alone from having a
        // reply text.
        result.assistantText = joined;
    }

    const bool sidechain = isTrue(line, "isSidechain");
    const bool apiErrorLine = isTrue(line, "isApiErrorMessage");
    // Errors on a sidechain line are not reported. The error's text may be empty, since joined is
    // used even when no text block was found.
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
    // A reply is final only when the model stopped by itself on the main chain, called no tool and
    // left real text. Any tool_use block rules it out, whatever the stop reason says.
    if (stop != nullptr && (*stop == "end_turn" || *stop == "stop_sequence") && !sidechain && !apiErrorLine &&
        !anyToolUse && result.assistantText && !text::startsWith(*result.assistantText, "<") &&
        !text::startsWith(*result.assistantText, "[Request interrupted")) {
        result.finalReply = result.assistantText;
    }

    const auto* model = stringMember(message, "model");
    // Worked out before the move below, since model points into the message.
    const bool unknownModel = model == nullptr || model->empty();
    // Moved and not copied, as a message can be large; the line's message is empty from here on.
    // The envelope below reads other members of the line, so it is not affected.
    Json moved = std::move(message);
    moved["role"] = "assistant";
    if (unknownModel) {
        // A missing, empty or non-string model is replaced, so the record has a model name in
        // every case.
        moved["model"] = "unknown";
    }
    Json data = envelope(line);
    data["message"] = std::move(moved);
    result.output = encodeKeeping(std::move(data), kept);
}

// Sorts a user line into a tool result, which keeps its message, or a text, which goes through
// userTextRules. quickUser follows the same steps on the tree.
void user(TranscriptConverter::Parsed& result, Json& line, Json* kept) {
    // Neither meta lines nor compact summaries give a record.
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
        // An origin without a string kind counts as no origin.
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
    // A single tool_result block at any position makes the whole line a tool record; text blocks
    // beside it stay in the message and are not read as a prompt.
    for (const auto& block : *contentIt) {
        if (blockHasType(block, "tool_result")) {
            Json data = envelope(line);
            // This empties the message that the loop runs over, so the method has to return before
            // the next step of the loop.
            Json moved = std::move(message);
            moved["role"] = "user";
            data["message"] = std::move(moved);
            if (const auto resultIt = line.find("toolUseResult"); resultIt != line.end()) {
                // An oversized structured result is left out whole, while the message is still
                // written. A result that cannot be serialised measures as the largest size and is
                // left out in the same way.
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
            // An image leaves a mark in the text, so "Look" followed by an image gives
            // "Look\n[image]". Blocks of other types add nothing.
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
    // January and February count as the end of the year before, which puts the leap day last in
    // the shifted year.
    y -= m <= 2;
    // Eras are 400 years long. The adjustment for negative years makes the division round down
    // instead of towards zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the year counted from 1 March as 0. For m > 2 the -3 wraps in unsigned arithmetic,
    // and the sum wraps back to the right month number.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 shifts the origin to 1970-01-01. For 2024-03-01 the era
    // is 5, yoe 24, doy 0 and doe 8766, so 730485 + 8766 - 719468 = 19783.
    return era * 146097 + std::int64_t(doe) - 719468;
}

// ---- The quick reading: one pass over the line's bytes ----------------------------------------------
//
// Most lines are read by scanning them once into a tree of byte ranges: the fields the rules look at
// are found in it, and a record copies the parts it keeps from the line's bytes (in the writer's form
// already, else written again). Only what the document reading would change in a record is written
// anew. A line this reading cannot take exactly as the document reading would (a cut, an emptied
// payload, a harness record, a record over the byte limit, anything the tree refuses) goes to the
// document reading whole.

using Tree = TranscriptLineTree;
using Index = TranscriptLineTree::Index;

const std::string& metaText() {
    static const std::string text = metaObject().dump();
    return text;
}

/// A member a record sets in an object it copies from the line: a text in place of the line's value.
struct Replacement {
    // Lists of replacements must be sorted by key, because mergedObject walks them alongside the
    // sorted members.
    std::string_view key;
    std::string_view text;
};

/// Writes an object member by member and, when a value is asked for, builds it beside the bytes.
class QuickObject {
public:
    // Without a value asked for, value_ stays null, and the is_object() checks below then skip
    // building it.
    QuickObject(std::string& out, bool withValue)
        : out_(out)
        , value_(withValue ? Json::object() : Json()) {
        out_ += '{';
    }

    // Writes the bytes and the value from the same node, so that the two agree.
    void node(std::string_view key, const Tree& tree, Index node) {
        open(key);
        tree.write(node, out_);
        if (value_.is_object()) {
            add(key, tree.value(node));
        }
    }
    void text(std::string_view key, std::string_view text) {
        open(key);
        Tree::writeString(text, out_);
        if (value_.is_object()) {
            add(key, Json(std::string(text)));
        }
    }
    /// A member whose bytes the caller appends after this call, with its value.
    void raw(std::string_view key, std::string_view bytes, Json value) {
        // The bytes go in unchecked. They must be one complete JSON value and must say the same as
        // value.
        open(key);
        out_ += bytes;
        if (value_.is_object()) {
            add(key, std::move(value));
        }
    }
    void mergedObject(std::string_view key, const Tree& tree, Index object,
                      std::span<const Replacement> replacements) {
        open(key);
        // The object's members with `replacements` (sorted by key) put in, in key order.
        QuickObject inner(out_, value_.is_object());
        // Merges two sorted sequences. With the members content, id and role and the replacements
        // model and role, the output is content, id, the new model and the new role.
        const auto count = tree.count(object);
        std::size_t r = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const auto member = tree.sortedMember(object, k);
            // Replacements whose key sorts before the current member are new to the object and go
            // in ahead of it.
            for (; r < replacements.size() && replacements[r].key < member.key; ++r) {
                inner.text(replacements[r].key, replacements[r].text);
            }
            // On an equal key the replacement is written and the line's own value is dropped, so
            // the key appears once.
            if (r < replacements.size() && replacements[r].key == member.key) {
                inner.text(replacements[r].key, replacements[r].text);
                ++r;
            } else {
                inner.node(member.key, tree, member.node);
            }
        }
        // Keys that sort after the last member, or all of them when the object is empty.
        for (; r < replacements.size(); ++r) {
            inner.text(replacements[r].key, replacements[r].text);
        }
        // The inner object writes to the same string, so it must be closed before this object
        // writes its next member.
        auto value = inner.close();
        if (value_.is_object()) {
            add(key, std::move(value));
        }
    }
    // Ends the object and hands out its value, so no member may be added afterwards.
    Json close() {
        out_ += '}';
        return std::move(value_);
    }

private:
    void open(std::string_view key) {
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        // Keys are written without escaping, so callers must pass keys that need none.
        out_ += '"';
        out_ += key;
        out_ += "\":";
    }
    void add(std::string_view key, Json value) {
        auto& members = value_.get_ref<Json::object_t&>();
        // Members arrive in key order, which makes the end the right hint and keeps each insertion
        // cheap.
        members.emplace_hint(members.end(), std::string(key), std::move(value));
    }

    std::string& out_;
    Json value_;
    bool first_ = true;
};

/// The agent output record of a user or assistant line: the envelope's fields, the message with
/// `replacements`, and the structured tool result when there is one to keep. Nothing when it would be
/// over the byte limit (the document reading then writes it again with shorter strings).
std::optional<TranscriptConverter::Output> quickOutputRecord(const Tree& tree, Index line, Index type,
                                                             Index uuid, Index message,
                                                             std::span<const Replacement> replacements,
                                                             const std::string* toolUseResult, Json* kept) {
    std::string bytes;
    // The record holds about the line's bytes (some dropped, a few added), so it is made once.
    bytes.reserve(tree.size() + 160);
    bytes += R"({"content":{"data":)";
    QuickObject data(bytes, kept != nullptr);
    // Skips missing and null fields, as envelope does in the document reading.
    const auto envelopeField = [&](std::string_view key) {
        const auto node = tree.member(line, key);
        if (node != Tree::none && !tree.isNull(node)) {
            data.node(key, tree, node);
        }
    };
    // The envelope and the message, in key order.
    envelopeField("isSidechain");
    // The calls follow the byte order of the keys: isSidechain, message, parentUuid, timestamp,
    // toolUseResult, type, uuid. A new field has to go in at its sorted place, or the bytes would
    // differ from the document reading's.
    data.mergedObject("message", tree, message, replacements);
    envelopeField("parentUuid");
    envelopeField("timestamp");
    if (toolUseResult != nullptr) {
        // The result's value is built from the tree only when the caller wants one.
        data.raw("toolUseResult", *toolUseResult,
                 kept != nullptr ? tree.value(tree.member(line, "toolUseResult")) : Json());
    }
    data.node("type", tree, type);
    data.node("uuid", tree, uuid);
    auto value = data.close();
    bytes += R"(,"type":"output"},"meta":)";
    bytes += metaText();
    bytes += R"(,"role":"agent"})";
    // Checked before kept is written, so a refused record leaves kept untouched for the document
    // reading.
    if (bytes.size() > recordByteLimit) {
        return std::nullopt;
    }
    if (kept != nullptr) {
        *kept = outputRecordValue(std::move(value));
    }
    return TranscriptConverter::Output::of(std::move(bytes));
}

/// The quick reading's records of a user line: user texts written directly; harness records are
/// left to the document reading.
struct QuickUserRecords {
    Json* kept;

    TranscriptConverter::Output user(std::string_view text) const {
        std::string bytes;
        // A guess at the space needed, with an eighth for escapes and 112 bytes for the fixed
        // parts; a longer text still fits, as the string grows.
        bytes.reserve(text.size() + text.size() / 8 + 112);
        // Written by hand in sorted key order, to match what userTextRecord serialises.
        bytes += R"({"content":{"text":)";
        Tree::writeString(text, bytes);
        bytes += R"(,"type":"text"},"meta":)";
        bytes += metaText();
        bytes += R"(,"role":"user"})";
        if (kept != nullptr) {
            *kept = Json{{"role", "user"},
                         {"content", Json{{"type", "text"}, {"text", std::string(text)}}},
                         {"meta", metaObject()}};
        }
        return TranscriptConverter::Output::of(std::move(bytes));
    }

    // Returning nothing makes userTextRules answer false, which sends the whole line to the
    // document reading.
    std::optional<TranscriptConverter::Output> harness() const { return std::nullopt; }
};

bool quickBlockHasType(const Tree& tree, Index block, std::string_view type) {
    const auto t = tree.stringMember(block, "type");
    return t != Tree::none && tree.textIs(t, type);
}

bool quickArrayOfObjects(const Tree& tree, Index node) {
    if (!tree.isArray(node)) {
        return false;
    }
    // An empty array passes here too, hence the separate count checks in the callers.
    for (auto c = tree.first(node); c != Tree::none; c = tree.next(c)) {
        if (!tree.isObject(c)) {
            return false;
        }
    }
    return true;
}

/// As `assistant`; false when the document reading must read the line.
bool quickAssistant(TranscriptConverter::Parsed& result, const Tree& tree, Index line, Index type,
                    Json* kept) {
    result.isAssistant = true;
    if (tree.isTrue(line, "isMeta")) {
        // True without an output means the line was read and has no record. False is kept for
        // handing over, and quickConvert then drops the result filled so far.
        return true;
    }
    const auto uuid = tree.stringMember(line, "uuid");
    const auto message = tree.member(line, "message");
    if (uuid == Tree::none || !tree.isObject(message)) {
        return true;
    }
    const auto blocks = tree.member(message, "content");
    if (!quickArrayOfObjects(tree, blocks) || tree.count(blocks) == 0) {
        return true;
    }

    std::vector<std::string> texts;
    bool anyToolUse = false;
    Index lastToolUse = Tree::none;
    for (auto block = tree.first(blocks); block != Tree::none; block = tree.next(block)) {
        if (quickBlockHasType(tree, block, "tool_use")) {
            anyToolUse = true;
            // As in assistant, the last call decides toolName.
            lastToolUse = block;
            const auto name = tree.stringMember(block, "name");
            if (name != Tree::none && text::startsWith(tree.text(name), "mcp__zentrova__")) {
                result.callsPeltoTool = true;
            }
        } else if (quickBlockHasType(tree, block, "text")) {
            if (const auto t = tree.stringMember(block, "text"); t != Tree::none) {
                auto cleaned = trimmed(tree.text(t));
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

    const bool sidechain = tree.isTrue(line, "isSidechain");
    const bool apiErrorLine = tree.isTrue(line, "isApiErrorMessage");
    if (apiErrorLine && !sidechain) {
        if (const auto code = tree.stringMember(line, "error"); code != Tree::none) {
            std::optional<TranscriptConverter::Time> when;
            if (const auto stamp = tree.stringMember(line, "timestamp"); stamp != Tree::none) {
                when = TranscriptConverter::isoDate(tree.text(stamp));
            }
            result.apiError = TranscriptApiError{tree.text(code), joined, when};
        }
    }
    if (lastToolUse != Tree::none) {
        if (const auto name = tree.stringMember(lastToolUse, "name"); name != Tree::none) {
            result.toolName = tree.text(name);
        }
    }
    const auto stop = tree.stringMember(message, "stop_reason");
    // These conditions must stay the same as in assistant, or the final reply would depend on
    // which reading took the line.
    if (stop != Tree::none && (tree.textIs(stop, "end_turn") || tree.textIs(stop, "stop_sequence")) &&
        !sidechain && !apiErrorLine && !anyToolUse && result.assistantText &&
        !text::startsWith(*result.assistantText, "<") &&
        !text::startsWith(*result.assistantText, "[Request interrupted")) {
        result.finalReply = result.assistantText;
    }

    // No cutting is done here. A line that may hold an overlong string or a payload to empty is
    // handed over before a record is started.
    if (tree.mayNeedCut(firstLimit)) {
        return false;
    }
    const auto model = tree.stringMember(message, "model");
    const bool unknownModel = model == Tree::none || tree.textIs(model, "");
    static constexpr Replacement withModel[] = {{"model", "unknown"}, {"role", "assistant"}};
    // Both entries are used when the model is missing or empty. Otherwise the first is dropped, so
    // only the role is set and the line's own model is copied.
    const auto replacements = unknownModel ? std::span(withModel) : std::span(withModel).subspan(1);
    auto record = quickOutputRecord(tree, line, type, uuid, message, replacements, nullptr, kept);
    if (!record) {
        return false;
    }
    result.output = std::move(*record);
    return true;
}

/// As `user`; false when the document reading must read the line.
bool quickUser(TranscriptConverter::Parsed& result, const Tree& tree, Index line, Index type, Json* kept) {
    if (tree.isTrue(line, "isMeta") || tree.isTrue(line, "isCompactSummary")) {
        return true;
    }
    const auto uuid = tree.stringMember(line, "uuid");
    const auto message = tree.member(line, "message");
    if (uuid == Tree::none || !tree.isObject(message)) {
        return true;
    }
    std::optional<std::string> origin;
    if (const auto originNode = tree.member(line, "origin"); tree.isObject(originNode)) {
        if (const auto kind = tree.stringMember(originNode, "kind"); kind != Tree::none) {
            origin = tree.text(kind);
        }
    }
    const auto content = tree.member(message, "content");
    if (content == Tree::none) {
        return true;
    }
    // Used for both plain string content and joined blocks, so a harness text in either form goes
    // to the document reading.
    QuickUserRecords records{kept};
    if (tree.isString(content)) {
        return userTextRules(result, tree.text(content), tree.text(uuid), origin, records);
    }
    if (!quickArrayOfObjects(tree, content)) {
        return true;
    }
    for (auto block = tree.first(content); block != Tree::none; block = tree.next(block)) {
        if (quickBlockHasType(tree, block, "tool_result")) {
            // Asked only once a tool result is found, because user texts are cut by userTextRules
            // itself and need no handing over for their length.
            if (tree.mayNeedCut(firstLimit)) {
                return false;
            }
            std::optional<std::string> toolUseResult;
            if (const auto node = tree.member(line, "toolUseResult"); node != Tree::none) {
                std::string bytes;
                // Written out once, both to measure the result and to put the same bytes into the
                // record.
                tree.write(node, bytes);
                // The size of {"v": value}.
                if (bytes.size() + 6 <= TranscriptConverter::toolResultLimit) {
                    toolUseResult = std::move(bytes);
                }
            }
            static constexpr Replacement asUser[] = {{"role", "user"}};
            // The span and the pointer refer to values that live until the call returns, and the
            // record's bytes are its own.
            auto record = quickOutputRecord(tree, line, type, uuid, message, asUser,
                                            toolUseResult ? &*toolUseResult : nullptr, kept);
            if (!record) {
                return false;
            }
            result.output = std::move(*record);
            return true;
        }
    }
    if (tree.count(content) == 0) {
        return true;
    }
    std::string joined;
    bool first = true;
    for (auto block = tree.first(content); block != Tree::none; block = tree.next(block)) {
        std::optional<std::string> piece;
        if (quickBlockHasType(tree, block, "text")) {
            if (const auto t = tree.stringMember(block, "text"); t != Tree::none) {
                piece = tree.text(t);
            }
        } else if (quickBlockHasType(tree, block, "image")) {
            piece = "[image]";
        }
        if (piece) {
            // Joins as user does, with "[image]" standing for a picture, so both readings pass the
            // same text to the shared rules.
            joined += (first ? "" : "\n") + *piece;
            first = false;
        }
    }
    return userTextRules(result, joined, tree.text(uuid), origin, records);
}

// Counterpart of trimmedTitle: a blank title counts as none.
std::optional<std::string> quickTitle(const Tree& tree, Index line, std::string_view key) {
    const auto value = tree.stringMember(line, key);
    if (value == Tree::none) {
        return std::nullopt;
    }
    auto t = trimmed(tree.text(value));
    if (t.empty()) {
        return std::nullopt;
    }
    return t;
}

/// The quick reading of a line, or nothing when the document reading must read it.
std::optional<TranscriptConverter::Parsed> quickConvert(std::string_view line, Json* kept) {
    // One tree per thread, so its room is made once for all the lines a thread reads.
    thread_local Tree lineTree;
    auto* const tree = &lineTree;
    // assign gives the shared tree the contents of this line, so nothing that refers to the
    // previous line's nodes may be kept between calls.
    if (!tree->assign(line)) {
        return std::nullopt;
    }
    TranscriptConverter::Parsed result;
    const auto root = tree->root();
    if (!tree->isObject(root)) {
        // Not an object, so the answer is an empty result. Returning nothing instead would only
        // make the document reading reach the same end.
        return result;
    }
    const auto type = tree->stringMember(root, "type");
    if (type == Tree::none) {
        return result;
    }
    if (tree->textIs(type, "summary")) {
        result.summary = quickTitle(*tree, root, "summary");
    } else if (tree->textIs(type, "ai-title")) {
        result.summary = quickTitle(*tree, root, "aiTitle");
    } else if (tree->textIs(type, "custom-title")) {
        result.customTitle = quickTitle(*tree, root, "customTitle");
    } else if (tree->textIs(type, "assistant")) {
        if (!quickAssistant(result, *tree, root, type, kept)) {
            // Hands the line over whole; the facts gathered so far are dropped with result, not
            // merged.
            return std::nullopt;
        }
    } else if (tree->textIs(type, "user")) {
        if (!quickUser(result, *tree, root, type, kept)) {
            return std::nullopt;
        }
    }
    // Read for every line with a type, including types that none of the branches above handles.
    if (const auto entrypoint = tree->stringMember(root, "entrypoint"); entrypoint != Tree::none) {
        result.entrypoint = tree->text(entrypoint);
    }
    if (const auto stamp = tree->stringMember(root, "timestamp"); stamp != Tree::none) {
        result.timestamp = TranscriptConverter::isoDate(tree->text(stamp));
    }
    return result;
}

} // namespace

TranscriptConverter::Parsed TranscriptConverter::convert(std::string_view line) {
    return convert(line, nullptr);
}

TranscriptConverter::Parsed TranscriptConverter::convert(std::string_view line, Json* recordValue) {
    // When the quick reading succeeds, its answer is final, even if it holds no record.
    if (auto quick = quickConvert(line, recordValue))
        return std::move(*quick);
    return convertByDocument(line, recordValue);
}

// Reads any line without help from the quick reading. A line that does not parse, is not an object
// or has no string type gives an empty result, without entrypoint and timestamp.
TranscriptConverter::Parsed TranscriptConverter::convertByDocument(std::string_view line, Json* recordValue) {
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
        // May move the message out of object. The entrypoint and timestamp read below are members
        // of the line itself and are still there.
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
    // Takes the data by constant reference, so the cut copy, if one was needed, is dropped after
    // the bytes are written.
    auto encoded = encodeOutput(agentData);
    return encoded ? Output::of(std::move(encoded->bytes)) : Output::skip();
}

// Reads the date strictly from left to right, with at marking the next unread character. Each part
// must have its exact number of digits, and a time zone is required. Text that is malformed, out
// of range or has anything left over gives nothing.
std::optional<TranscriptConverter::Time> TranscriptConverter::isoDate(std::string_view value) {
    std::size_t at = 0;
    auto number = [&](std::size_t count) -> std::optional<int> {
        // at never passes the end, so the subtraction cannot wrap.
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
            // Digits after the sixth are read but not used: ".1234567" gives 123456 microseconds,
            // and ".5" gives 500000.
            if (digits < 6) {
                micros += (value[at] - '0') * scale;
                scale /= 10;
            }
            ++digits;
            ++at;
        }
        // A point must be followed by at least one digit.
        if (digits == 0)
            return std::nullopt;
    }
    int offsetMinutes = 0;
    // The body is empty because the call has already consumed the "Z", and the offset stays 0.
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
        // An offset of "+05:30" gives 330 minutes. It is subtracted below, since local time runs
        // ahead of UTC by that much.
        offsetMinutes = sign * (*oh * 60 + *om);
    } else {
        return std::nullopt;
    }
    if (at != value.size())
        return std::nullopt;
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February passes with 29 here and is checked against the year below. The month is tested
    // before it indexes the table. A second of 60, as in a leap second, is accepted and runs into
    // the next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > monthDays[*month - 1] || *hour > 23 || *minute > 59 ||
        *second > 60) {
        return std::nullopt;
    }
    // 2000 is a leap year because 400 divides it; 1900 is not, so 1900-02-29 is refused.
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    if (*month == 2 && *day == 29 && !leap)
        return std::nullopt;
    // 2024-03-01T01:00:00+01:00 gives 19783 days, so 1709251200 + 3600 - 3600 = 1709251200
    // seconds.
    const auto days = daysFromCivil(*year, unsigned(*month), unsigned(*day));
    const std::int64_t seconds =
        days * 86400 + std::int64_t(*hour) * 3600 + std::int64_t(*minute) * 60 + *second - offsetMinutes * 60;
    // The clock counts nanoseconds, so it holds only about 1678 to 2261; a date beyond is not one it can
    // read.
    static constexpr std::int64_t reach =
        std::chrono::duration_cast<std::chrono::seconds>(Time::duration::max()).count() - 1;
    // The second held back in reach leaves room for the microseconds added below, so the sum
    // cannot overflow.
    if (seconds >= reach || seconds <= -reach)
        return std::nullopt;
    return Time(std::chrono::duration_cast<Time::duration>(std::chrono::seconds(seconds) +
                                                           std::chrono::microseconds(micros)));
}

// The limit counts characters, while size() counts bytes. A string has at least as many bytes as
// characters, so the first check settles short texts without counting.
std::string TranscriptConverter::truncate(std::string_view value, std::size_t limit) {
    if (value.size() <= limit) {
        return std::string(value);
    }
    const auto count = text::characterCount(value);
    if (count <= limit) {
        return std::string(value);
    }
    // 2,500 characters with a limit of 2,000 give the first 2,000 and a note that 500 were cut.
    // The note comes on top, so the result is longer than the limit.
    return text::prefixCharacters(value, limit) + "\n…[truncated " + std::to_string(count - limit) +
           " characters]";
}

// The form in which a user text is shown. An empty answer means there is nothing to show, and
// userTextRules then writes no record.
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
        // Without a closing tag the text is not taken as a command and is returned trimmed, tags
        // included.
        if (close != std::string::npos) {
            const auto name = t.substr(nameStart, close - nameStart);
            std::string args;
            const auto argsOpen = t.find("<command-args>");
            if (argsOpen != std::string::npos) {
                const auto argsStart = argsOpen + std::string_view("<command-args>").size();
                const auto argsClose = t.find("</command-args>", argsStart);
                // Arguments count only when both of their tags are present; otherwise the name
                // stands alone.
                if (argsClose != std::string::npos) {
                    args = t.substr(argsStart, argsClose - argsStart);
                }
            }
            // With "/model" and "opus" this gives "/model opus". Without arguments, the trim
            // removes the space left behind the name.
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
    // Empty arguments are left out, as if there were none.
    if (command.args && !command.args->empty()) {
        ev["args"] = *command.args;
    }
    // Without output the record has neither output nor stream, which differs from a command that
    // printed an empty text.
    if (output) {
        ev["output"] = output->text;
        ev["stream"] = output->isError ? "stderr" : "stdout";
        if (output->truncated) {
            ev["truncated"] = true;
        }
    }
    // A command without a time of its own gets the time of writing, so such a record differs from
    // one call to the next.
    const auto when = occurredAt.value_or(std::chrono::system_clock::now());
    const double seconds = std::chrono::duration<double>(when.time_since_epoch()).count();
    // Rounded to the nearest millisecond and not cut: 1.0006 seconds become 1001.
    const auto millis = std::int64_t(std::llround(seconds * 1000.0));
    // The command's id serves as the record's id and as claudeUuid, which ties the record to its
    // transcript line when that line had a uuid.
    const Json data{{"id", command.id},
                    {"time", millis},
                    {"role", "agent"},
                    {"claudeUuid", command.id},
                    {"ev", std::move(ev)}};
    // The content type is "session" here, unlike the "output" records made by encodeOutput, and no
    // string is cut.
    const Json record{
        {"role", "agent"}, {"content", Json{{"type", "session"}, {"data", data}}}, {"meta", metaObject()}};
    return serialise(record);
}

std::size_t TranscriptConverter::jsonSize(const Json& value) {
    // The wrapper adds 6 bytes, so true measures 10. quickUser adds the same 6 to its own count,
    // and both readings thus keep or drop the same results.
    const auto bytes = serialise(Json{{"v", value}});
    // A value that cannot be written gets the largest size, so a comparison with a smaller limit
    // rejects it.
    return bytes ? bytes->size() : std::numeric_limits<std::size_t>::max();
}

} // namespace zentrova::app
