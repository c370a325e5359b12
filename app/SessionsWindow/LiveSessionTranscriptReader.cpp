/*
 * Turns an agent's transcript file into the rows the window shows. The kind of the transcript
 * picks a converter, and each converted record goes straight into a row builder that holds back
 * the agent's text and delivered files until the next user message or the end. A turn thus shows
 * the agent's last text and not each step on the way. Claude Code and Codex files are read only
 * from their tail, dsh files frame by frame, and the builder keeps only the newest rows. Splitting
 * a message into prose and code is a separate step that works on the text alone.
 */
#include "app/SessionsWindow/LiveSessionTranscriptReader.hpp"

#include "app/Mirror/Transcripts/CodexRolloutConverter.hpp"
#include "app/Mirror/Transcripts/DshSessionConverter.hpp"
#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "app/Mirror/Transcripts/TranscriptLineTree.hpp"
#include "app/Mirror/Transcripts/ZstdDecoder.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace zentrova::app {

namespace {

using Kind = SessionWindowMessage::Kind;

// The reverse search gives the position just past the last character to keep. In a text of nothing
// but spaces the two searches pass each other, which the comparison turns into an empty result.
// Only ASCII white space counts, so other Unicode spaces stay.
std::string trimmedSpace(const std::string& text) {
    const auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

/// `trimmedSpace` of a text the caller gives up, without copying it.
std::string trimmedSpace(std::string&& text) {
    const auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    // The end is cut first, so that fewer characters have to move when the front is erased. For a
    // text of only spaces this already empties it, and the second erase does nothing.
    const auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    text.erase(end, text.end());
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isSpace));
    return std::move(text);
}

// Unlike trimmedSpace, this leaves spaces and tabs alone, so the first line of a code block keeps
// its indentation: a line break, two spaces and "x" become two spaces and "x".
std::string trimmedLineBreaks(const std::string& text) {
    const auto isBreak = [](unsigned char c) { return c == '\n' || c == '\r'; };
    auto begin = std::find_if_not(text.begin(), text.end(), isBreak);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isBreak).base();
    return begin < end ? std::string(begin, end) : std::string();
}

// Null stands both for a missing key and for a value that is not an object, so callers can look up
// without testing first. The pointer leads into `object` and lives no longer than it does.
const platform::Json* member(const platform::Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A value of another type counts as missing. The text is not copied; the pointer leads into the
// object.
const std::string* stringMember(const platform::Json& object, const char* key) {
    auto* value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

/// The rows of a transcript built one record at a time, in the records' order, so a reader can hand
/// each record over as it is converted and keep none of them.
class TranscriptRows {
public:
    /// Keeps the newest `maxMessages` rows (and a few more between trims), so a long transcript never
    /// holds all its rows at once.
    explicit TranscriptRows(std::int64_t maxMessages)
        : limit_(static_cast<std::size_t>(std::max<std::int64_t>(maxMessages, 0))) {}

    void addBytes(const std::string& record) {
        // Records are read in one pass over their bytes; the few the pass leaves (deep, with escaped or
        // repeated keys) through a whole document, by the same rules.
        thread_local TranscriptLineTree tree;
        if (tree.assign(record)) {
            add(tree);
            return;
        }
        // A record that cannot be parsed here either adds no row, and the transcript goes on with
        // the next one.
        if (auto parsed = platform::json::tryParse(record))
            add(*parsed);
    }

    /// As `add` of the record's value.
    void add(const TranscriptLineTree& tree) {
        using Tree = TranscriptLineTree;
        // A record needs a text `role` and an object as `content`; anything else is passed over
        // without touching the pending turn.
        const auto record = tree.root();
        if (!tree.isObject(record))
            return;
        const auto role = tree.stringMember(record, "role");
        const auto content = tree.member(record, "content");
        if (role == Tree::none || !tree.isObject(content))
            return;
        if (tree.textIs(role, "user")) {
            const auto type = tree.stringMember(content, "type");
            const auto text = tree.stringMember(content, "text");
            if (type == Tree::none || !tree.textIs(type, "text") || text == Tree::none)
                return;
            // A user message that is blank after trimming returns before the flush, so it neither
            // gives a row nor ends the agent's turn.
            auto said = trimmedSpace(tree.text(text));
            if (said.empty())
                return;
            // The agent's held text and files belong before this message, so they must be written
            // first.
            flush();
            append(Kind::user, std::move(said));
        } else if (tree.textIs(role, "agent")) {
            const auto type = tree.stringMember(content, "type");
            const auto data = tree.member(content, "data");
            if (type == Tree::none || !tree.textIs(type, "output") || !tree.isObject(data))
                return;
            // Side-chain records are left out whole, with their files as well as their texts.
            if (tree.isTrue(data, "isSidechain"))
                return;
            const auto dataType = tree.stringMember(data, "type");
            const auto message = tree.member(data, "message");
            const auto blocks = tree.member(message, "content");
            if (dataType == Tree::none || !tree.textIs(dataType, "assistant") || !tree.isArray(blocks))
                return;
            // Checked for the whole list before any block is used, so a record with a malformed
            // block leaves no path behind in pendingPaths_.
            for (auto block = tree.first(blocks); block != Tree::none; block = tree.next(block))
                if (!tree.isObject(block))
                    return;
            // Joins neighbouring text blocks and starts again at each other block, so only the
            // text after the last interruption remains. The blocks "a", a tool call, "b", "c" give
            // "bc"; "a" followed by a tool call gives nothing.
            std::string accumulator;
            for (auto block = tree.first(blocks); block != Tree::none; block = tree.next(block)) {
                const auto blockType = tree.stringMember(block, "type");
                if (blockType != Tree::none && tree.textIs(blockType, "tool_use")) {
                    const auto name = tree.stringMember(block, "name");
                    const auto path = tree.stringMember(tree.member(block, "input"), "path");
                    // Comparing the end of the name also accepts tool names with something put
                    // before it. A path already pending is not added again, so a file sent twice
                    // in one turn gives one row.
                    if (name != Tree::none && tree.text(name).ends_with("send_to_phone") &&
                        path != Tree::none) {
                        auto file = tree.text(path);
                        if (!file.empty() && std::find(pendingPaths_.begin(), pendingPaths_.end(), file) ==
                                                 pendingPaths_.end())
                            pendingPaths_.push_back(std::move(file));
                    }
                }
                // Tool calls come through here too, after their path was taken, and so clear the
                // text that led up to them.
                if (blockType == Tree::none || !tree.textIs(blockType, "text")) {
                    accumulator.clear();
                    continue;
                }
                const auto text = tree.stringMember(block, "text");
                // A block marked as thinking, or one without readable text, breaks the run just as
                // a tool call does.
                if (tree.isTrue(block, "thinking") || text == Tree::none) {
                    accumulator.clear();
                    continue;
                }
                tree.appendText(text, accumulator);
            }
            auto said = trimmedSpace(std::move(accumulator));
            // Replaces the text of an earlier record of the turn. A record that ends without text
            // leaves the earlier one in place, so a closing tool call does not blank the answer.
            if (!said.empty())
                pendingAgent_ = std::move(said);
        }
    }

    // Applies the same rules as the overload for the line tree. Records reach either one depending
    // only on their form, so a changed rule has to go into both or equal records would give
    // different rows.
    void add(const platform::Json& record) {
        if (!record.is_object())
            return;
        const auto* role = stringMember(record, "role");
        const auto* content = member(record, "content");
        if (!role || !content || !content->is_object())
            return;
        if (*role == "user") {
            const auto* type = stringMember(*content, "type");
            const auto* text = stringMember(*content, "text");
            if (!type || *type != "text" || !text)
                return;
            auto said = trimmedSpace(*text);
            if (said.empty())
                return;
            flush();
            append(Kind::user, std::move(said));
        } else if (*role == "agent") {
            const auto* type = stringMember(*content, "type");
            const auto* data = member(*content, "data");
            if (!type || *type != "output" || !data || !data->is_object())
                return;
            if (auto* side = member(*data, "isSidechain"); side && side->is_boolean() && side->get<bool>())
                return;
            const auto* dataType = stringMember(*data, "type");
            const auto* message = member(*data, "message");
            const auto* blocks = message ? member(*message, "content") : nullptr;
            if (!dataType || *dataType != "assistant" || !blocks || !blocks->is_array())
                return;
            if (!std::all_of(blocks->begin(), blocks->end(), [](const auto& b) { return b.is_object(); }))
                return;
            std::string accumulator;
            for (const auto& block : *blocks) {
                const auto* blockType = stringMember(block, "type");
                if (blockType && *blockType == "tool_use") {
                    const auto* name = stringMember(block, "name");
                    const auto* input = member(block, "input");
                    const auto* path = input ? stringMember(*input, "path") : nullptr;
                    if (name && name->ends_with("send_to_phone") && path && !path->empty() &&
                        std::find(pendingPaths_.begin(), pendingPaths_.end(), *path) == pendingPaths_.end())
                        pendingPaths_.push_back(*path);
                }
                if (!blockType || *blockType != "text") {
                    accumulator.clear();
                    continue;
                }
                const auto* thinking = member(block, "thinking");
                const auto* text = stringMember(block, "text");
                if ((thinking && thinking->is_boolean() && thinking->get<bool>()) || !text) {
                    accumulator.clear();
                    continue;
                }
                accumulator += *text;
            }
            auto said = trimmedSpace(accumulator);
            if (!said.empty())
                pendingAgent_ = std::move(said);
        }
    }

    // Ends the transcript and may be called once, since it moves the rows out. The flush comes
    // first because the last turn has no user message after it, and its rows may themselves pass
    // the limit. `truncated` is the caller's word that the source was cut, and is joined with rows
    // dropped here.
    SessionWindowTranscript finish(bool truncated) {
        flush();
        const bool dropping = dropped_ || out_.messages.size() > limit_;
        trim();
        out_.truncated = dropping || truncated;
        return std::move(out_);
    }

private:
    // Trims in batches, because erasing from the front moves all the remaining rows. With a limit
    // of 100 this happens at 264 rows, which go back to 100; the added 64 keeps a limit of 0 from
    // trimming at each row.
    void append(Kind kind, std::string text) {
        out_.messages.push_back({nextID_++, kind, std::move(text), std::nullopt, std::nullopt});
        if (out_.messages.size() >= 2 * limit_ + 64)
            trim();
    }

    // Drops the oldest rows and remembers that it did. The ids are not renumbered, so the first
    // row kept may have an id above 0.
    void trim() {
        if (out_.messages.size() <= limit_)
            return;
        out_.messages.erase(out_.messages.begin(),
                            out_.messages.begin() +
                                static_cast<std::ptrdiff_t>(out_.messages.size() - limit_));
        dropped_ = true;
    }

    // Writes the turn's text before its files, whatever their order in the records, and clears
    // both so that nothing is written twice. With nothing pending it does nothing.
    void flush() {
        if (pendingAgent_)
            append(Kind::agent, *pendingAgent_);
        for (auto& path : pendingPaths_)
            append(Kind::deliveredFile, path);
        pendingAgent_.reset();
        pendingPaths_.clear();
    }

    std::size_t limit_;
    bool dropped_ = false;
    SessionWindowTranscript out_;
    std::int64_t nextID_ = 0;
    std::optional<std::string> pendingAgent_;
    std::vector<std::string> pendingPaths_;
};

/// Closes the descriptor on every path; a failed close is of no interest to a reader.
struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

} // namespace

LiveSessionTranscriptReader::Tail LiveSessionTranscriptReader::tailLines(const std::filesystem::path& file,
                                                                         std::int64_t maxBytes) {
    // O_CLOEXEC keeps the descriptor from being passed on to programs the process starts
    // meanwhile.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::filesystem::filesystem_error("cannot open transcript", file,
                                                std::error_code(errno, std::generic_category()));
    // Made directly after the check, so the descriptor is also closed when the seek below throws.
    FileCloser closer{fd};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0)
        throw std::filesystem::filesystem_error("cannot seek transcript", file,
                                                std::error_code(errno, std::generic_category()));
    Tail tail;
    // A file of 1,000,000 bytes with a limit of 300,000 is read from offset 700,000; one of at
    // most the limit is read from the start.
    tail.truncated = size > maxBytes;
    const off_t start = tail.truncated ? size - static_cast<off_t>(maxBytes) : 0;
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    std::size_t got = 0;
    // pread may give fewer bytes than asked, so it is repeated from where it stopped, and again
    // after an interrupting signal. A file that has become shorter, or a read error, ends the loop
    // with the bytes read so far. Whatever is appended after the size was taken is not read.
    while (got < bytes.size()) {
        const auto n = ::pread(fd, bytes.data() + got, bytes.size() - got, start + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    std::size_t from = 0;
    // A cut usually falls inside a line, so everything up to the first line feed is skipped. When
    // the part read has no line feed at all, it is kept as one line.
    if (tail.truncated)
        if (auto feed = bytes.find('\n'); feed != std::string::npos)
            from = feed + 1;
    // Skips empty lines and keeps a last line that has no line feed yet.
    while (from < bytes.size()) {
        auto end = bytes.find('\n', from);
        if (end == std::string::npos)
            end = bytes.size();
        if (end > from)
            tail.lines.emplace_back(bytes, from, end - from);
        from = end + 1;
    }
    return tail;
}

SessionWindowTranscript LiveSessionTranscriptReader::render(const std::vector<std::string>& records,
                                                            std::int64_t maxMessages, bool truncated) {
    TranscriptRows rows(maxMessages);
    for (const auto& record : records)
        rows.addBytes(record);
    return rows.finish(truncated);
}

SessionWindowTranscript LiveSessionTranscriptReader::renderValues(const std::vector<platform::Json>& records,
                                                                  std::int64_t maxMessages, bool truncated) {
    TranscriptRows rows(maxMessages);
    for (const auto& record : records)
        rows.add(record);
    return rows.finish(truncated);
}

// A line beginning with three backquotes switches between prose and code and is itself dropped,
// with any language name on it. The lines "a", a fence, "x", a fence, "b" give prose "a", code "x"
// and prose "b". A fence that is never closed makes the rest of the text code, and an indented one
// is taken as an ordinary line.
std::vector<LiveSessionTranscriptReader::Segment>
LiveSessionTranscriptReader::segments(const std::string& text) {
    std::vector<Segment> out;
    std::vector<std::string> buffer;
    bool code = false;
    const auto flush = [&] {
        std::string joined;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            if (i > 0)
                joined += '\n';
            joined += buffer[i];
        }
        // A piece of nothing but line breaks gives no segment, so two fences in a row leave no
        // empty block.
        auto piece = trimmedLineBreaks(joined);
        if (!piece.empty())
            out.push_back({code, std::move(piece)});
        buffer.clear();
    };
    std::size_t from = 0;
    // The end is tested after the line is handled, so a last line without a line feed is included.
    while (true) {
        auto end = text.find('\n', from);
        auto line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (line.rfind("```", 0) == 0) {
            // Must come before the switch, because the collected lines are stored with the current
            // value of `code`.
            flush();
            code = !code;
        } else {
            buffer.push_back(std::move(line));
        }
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    flush();
    return out;
}

SessionWindowTranscript LiveSessionTranscriptReader::readNow(const SessionTranscriptRef& ref,
                                                             std::int64_t maxBytes,
                                                             std::int64_t maxMessages) {
    // Each record goes into the rows as it is converted; none is kept.
    TranscriptRows rows(maxMessages);
    // An output without a record has nothing to show and is skipped.
    const auto keep = [&](const TranscriptConverter::Output& output) {
        if (output.record)
            rows.addBytes(*output.record);
    };
    switch (ref.kind) {
    case SessionTranscriptKind::claude: {
        // Each record is read back in one pass over its bytes, which costs less than building its
        // value beside them.
        auto tail = tailLines(ref.url, maxBytes);
        for (const auto& line : tail.lines)
            keep(TranscriptConverter::convert(line).output);
        return rows.finish(tail.truncated);
    }
    case SessionTranscriptKind::codex: {
        // The converter gets all lines of the tail in one call; the byte limit therefore also
        // bounds what it holds.
        auto tail = tailLines(ref.url, maxBytes);
        for (const auto& item :
             CodexRolloutConverter::convert(tail.lines, 0, ref.sessionId, std::nullopt).items)
            keep(item.output);
        return rows.finish(tail.truncated);
    }
    case SessionTranscriptKind::dsh: {
        // Frame by frame, so memory holds one decoded frame besides the kept records; the model a
        // frame names carries into the next, as in one conversion of the whole file.
        const auto walk = ZstdDecoder::frames(ref.url, 0);
        std::optional<std::string> model;
        for (const auto& frame : walk.frames) {
            // The span covers just this frame, so only its lines are decoded in this round.
            const auto lines = DshSessionConverter::readLines(ref.url, std::span(&frame, 1));
            auto converted = DshSessionConverter::convert(lines, ref.sessionId, model);
            for (const auto& item : converted.items)
                keep(item.output);
            // Moved only after the items were used, and needed by the next frame, which may not
            // name a model itself.
            model = std::move(converted.model);
        }
        // The file is walked from its start and `maxBytes` is not applied, so only rows dropped by
        // the message limit can mark this transcript as truncated.
        return rows.finish(false);
    }
    }
    // Reached only with a kind outside the three cases; the result is an empty transcript.
    return {};
}

platform::Async<SessionWindowTranscript> LiveSessionTranscriptReader::read(SessionTranscriptRef ref) const {
    SessionWindowTranscript result;
    // The limits are copied and `ref` is taken by value, so the blocking work uses only what the
    // coroutine itself holds and nothing of this reader.
    const auto bytes = maxBytes;
    const auto messages = maxMessages;
    co_await platform::Runtime::runBlocking([&] { result = readNow(ref, bytes, messages); });
    co_return result;
}

} // namespace zentrova::app
