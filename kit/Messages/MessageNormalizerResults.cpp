// Tool results of every shape (a bare string, content blocks, an object with output, error, status
// and exit code, a scalar) reduced to one record, and the short preview a tool-call row shows.

#include "kit/Localization/KitResources.hpp"
#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "platform/text/Text.hpp"

#include <initializer_list>

namespace zentrova::kit {

namespace {

namespace text = platform::text;
using Object = MessageNormalizer::Object;
using Array = MessageNormalizer::Array;
using Value = MessageNormalizer::Value;
using Decoded = MessageNormalizer::DecodedToolResult;
using J = MessageJSONValue;

/// The first `limit` characters and "…" when the text is longer, else the text.
std::string capped(std::string value, std::size_t limit) {
    std::string head = text::prefixCharacters(value, limit);
    // The limit counts characters while the sizes compared are bytes; a shorter head therefore
    // means that something was cut. The ellipsis comes on top of the limit.
    if (head.size() < value.size())
        return head + std::string(text::ellipsis);
    return value;
}

/// An array through the content-block reader or a string through the control-character filter;
/// nothing for any other kind.
std::optional<std::string> outputText(const Value& value) {
    if (const auto* blocks = value.arrayValue())
        return MessageNormalizer::contentBlockText(*blocks);
    if (const auto* s = value.stringValue())
        return MessageNormalizer::stripControlCharacters(*s);
    return std::nullopt;
}

} // namespace

// Takes plain strings and objects with a "text" string; other blocks and empty pieces are skipped
// and leave no blank line. ["a", {"text": ""}, {"text": "b"}] gives "a\nb". An empty result tells
// the caller that no block was readable.
std::string MessageNormalizer::contentBlockText(const Array& blocks) {
    std::string joined;
    bool any = false;
    for (const auto& block : blocks) {
        const std::string* piece = block.stringValue();
        if (piece == nullptr)
            if (const auto* object = block.objectValue())
                piece = J::string(*object, "text");
        if (piece == nullptr || piece->empty())
            continue;
        if (any)
            joined.push_back('\n');
        joined += *piece;
        any = true;
    }
    return any ? stripControlCharacters(joined) : std::string();
}

// Picks the reading by the kind of value, and hands objects to decodeToolResultObject. A missing
// result or a JSON null keeps only the caller's error flag, with neither text nor raw JSON.
Decoded MessageNormalizer::decodeToolResult(const Value* result, bool isError) {
    Decoded out;
    out.isError = isError;
    if (result == nullptr)
        return out;
    switch (result->kind()) {
    case Value::Kind::boolean:
        out.text = *result->boolValue() ? "true" : "false";
        break;
    case Value::Kind::integer:
        out.text = std::to_string(*result->intValue());
        break;
    case Value::Kind::floating:
        out.text = J::doubleText(*result->doubleValue());
        break;
    case Value::Kind::string: {
        // An empty result (or one of control characters only) has no text; the caller's error flag
        // stays, so a failed call never shows as completed.
        std::string shown = stripControlCharacters(*result->stringValue());
        if (!shown.empty())
            out.text = std::move(shown);
        break;
    }
    case Value::Kind::array: {
        const auto& elements = *result->arrayValue();
        std::string blocks = contentBlockText(elements);
        if (!blocks.empty()) {
            out.text = std::move(blocks);
            break;
        }
        std::string strings;
        bool any = false;
        for (const auto& element : elements) {
            if (const auto* s = element.stringValue()) {
                if (any)
                    strings.push_back('\n');
                strings += *s;
                any = true;
            }
        }
        if (!strings.empty())
            out.text = stripControlCharacters(strings);
        else
            out.rawJSON = J::compactText(*result);
        break;
    }
    case Value::Kind::object:
        return decodeToolResultObject(*result->objectValue(), isError);
    case Value::Kind::null:
        break;
    }
    return out;
}

// Gathers error text, output and exit code separately, then combines them at the end. Any one sign
// of failure is enough to mark the result as an error, and none of them can cancel
// `explicitError`.
Decoded MessageNormalizer::decodeToolResultObject(const Object& result, bool explicitError) {
    const bool flagged = J::isTrue(result, "isError") || J::isTrue(result, "is_error");
    const std::string* status = J::string(result, "status");

    std::optional<std::string> errorText;
    const auto* errorString = J::string(result, "error");
    const auto* errorObject = J::object(result, "error");
    // Sources of the error text, best first: a non-empty "error" string, the "message" of an
    // "error" object, then the status word. The status serves only when the result is flagged as
    // an error and the word does not itself report success.
    if (errorString && !errorString->empty()) {
        errorText = *errorString;
    } else if (const auto* message =
                   errorObject && !errorObject->empty() ? J::string(*errorObject, "message") : nullptr) {
        errorText = *message;
    } else if (flagged && status && !status->empty() && *status != "success" && *status != "complete") {
        errorText = *status;
    }

    // Checked apart from the error text: {"status": "failed", "output": "x"} is an error, yet it
    // still shows "x".
    bool failedStatus = false;
    if (status)
        for (std::string_view word : {"failed", "error", "timeout", "cancelled", "canceled", "refused"})
            failedStatus = failedStatus || *status == word;

    std::optional<std::string> output;
    for (auto key : {"text", "output", "stdout", "message"}) {
        if (const auto* value = J::member(result, key)) {
            // Empty values do not end the search: with an empty "stdout" and "message" set to
            // "done", the output is "done". "content" is read only when all four keys gave
            // nothing.
            if (auto shown = outputText(*value); shown && !shown->empty()) {
                output = std::move(shown);
                break;
            }
        }
    }
    if (!output)
        if (const auto* content = J::member(result, "content"))
            output = outputText(*content);

    std::optional<std::int64_t> exitCode;
    for (auto key : {"exit_code", "exitCode", "code"}) {
        if (const auto* value = J::member(result, key)) {
            // A key whose value is not readable as an integer is passed over, so the next key
            // still gets its chance.
            if (auto number = J::integer(*value)) {
                exitCode = number;
                break;
            }
        }
    }

    Decoded out;
    out.isError = explicitError || flagged || errorText || failedStatus || (exitCode && *exitCode != 0);
    // Error text takes the place of the output; the two are not joined.
    out.text = errorText ? errorText : output;
    out.truncated = J::isTrue(result, "truncated");
    out.exitCode = exitCode;
    // Raw JSON is the last resort. An exit code alone is already something to show, so it keeps
    // the JSON out.
    if ((!out.text || out.text->empty()) && !exitCode) {
        out.text.reset();
        out.rawJSON = J::compactText(Value(result));
    }
    return out;
}

// Keeps the first `headLines` and last `tailLines` lines with a note between them saying how many
// were left out. With 20 and 20, a text of 100 lines loses 60; one of 42 lines stays whole,
// because folding starts only at 43.
std::string MessageNormalizer::foldToolOutput(std::string_view value, std::size_t headLines,
                                              std::size_t tailLines, std::size_t maxCharacters) {
    std::string shown = stripControlCharacters(value);
    // Lines are counted first; only a folded text is rebuilt, so long output is never split whole.
    std::size_t lineCount = 1;
    for (char c : shown)
        lineCount += c == '\n';
    // Past this test the text has at least headLines + tailLines + 2 newlines, so the searches
    // below always find one and never run off either end.
    if (lineCount <= headLines + tailLines + 2)
        return capped(std::move(shown), maxCharacters);

    std::string_view all = shown;
    std::size_t headEnd = 0;
    // `headEnd` stops just after a newline, so the note starts on its own line.
    for (std::size_t i = 0; i < headLines; ++i)
        headEnd = all.find('\n', headEnd) + 1;
    std::size_t tailStart = all.size();
    // `tailStart` stops on the newline before the tail, and that newline ends the note's line. For
    // "a\nb\nc\nd\ne" with one line at each end, the result is "a", a note for 3 lines, and "e".
    for (std::size_t i = 0; i < tailLines; ++i)
        tailStart = all.rfind('\n', tailStart - 1);
    const auto omitted = static_cast<std::int64_t>(lineCount - headLines - tailLines);
    std::string folded(all.substr(0, headEnd));
    folded += KitResources::tr("…（省略 %lld 行）…", {omitted});
    if (tailLines > 0)
        folded.append(all.substr(tailStart));
    // The cut is made from the end, so when the kept lines are very long the tail is lost first.
    return capped(std::move(folded), maxCharacters);
}

// Joins text, exit code and truncation note, one below the other; text "ok" with exit code 0 gives
// two lines, since a zero code is shown as well. The truncation note needs text to refer to.
// Without any of these, raw JSON is represented by a general phrase, not by its contents.
std::optional<std::string> MessageNormalizer::resultPreviewText(const DecodedToolResult& result) {
    std::vector<std::string> parts;
    const bool hasText = result.text && !result.text->empty();
    if (hasText)
        parts.push_back(foldToolOutput(*result.text, 20, 20, 4000));
    if (result.exitCode)
        parts.push_back(KitResources::tr("退出码 %lld", {*result.exitCode}));
    if (result.truncated && hasText)
        parts.push_back(KitResources::tr("输出已截断"));
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined.push_back('\n');
        joined += parts[i];
    }
    std::string shown = text::trim(joined, text::isSpaceOrNewline);
    // Tested after trimming, so a text of blanks alone counts as nothing to show.
    if (shown.empty()) {
        if (result.rawJSON)
            return KitResources::tr("结构化结果");
        return std::nullopt;
    }
    return shown;
}

} // namespace zentrova::kit
