// The bounded readers of CodexRolloutConverter: a rollout's head, its tail's turn state and the
// session index's thread names.

#include "app/Mirror/Transcripts/CodexRolloutConverter.hpp"
#include "kit/Models/SessionTitleRules.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

using platform::Json;
namespace text = platform::text;

namespace {

/// Closes the descriptor on every way out.
class ReadOnlyFile {
public:
    // A failed open leaves -1 in `fd_`, which isOpen() reports and the destructor passes over.
    // O_CLOEXEC keeps the descriptor from leaking into programs the process executes.
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    // A copy would close the same descriptor number a second time, when it may already belong to
    // another file.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    std::optional<std::uint64_t> size() const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(info.st_size);
    }
    /// Up to `count` bytes from `offset`; nothing on a read error.
    std::optional<std::string> read(std::uint64_t offset, std::size_t count) const {
        // The buffer is allocated at full `count` before anything is read, so the caller's bound
        // sets the memory cost even for a tiny file.
        std::string out(count, '\0');
        std::size_t filled = 0;
        // pread may deliver less than asked, so the loop goes on until the buffer is full or the
        // file ends. The explicit offset leaves the descriptor's own position untouched.
        while (filled < count) {
            const ssize_t got = ::pread(fd_, out.data() + filled, count - filled, off_t(offset + filled));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return std::nullopt;
            }
            // End of file: the result is then shorter than `count`, not an error.
            if (got == 0)
                break;
            filled += std::size_t(got);
        }
        out.resize(filled);
        return out;
    }

private:
    int fd_;
};

/// The pieces between line feeds, empty ones dropped.
std::vector<std::string_view> pieces(std::string_view data) {
    // The views point into `data`, so the caller must keep that string alive and unchanged while
    // it uses them.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < data.size()) {
        auto end = data.find('\n', start);
        if (end == std::string_view::npos)
            end = data.size();
        // "a\n\nb" gives "a" and "b": the second search starts at 2 and ends at 2, so nothing is
        // added. Text after the last line feed is kept, even if its line is incomplete.
        if (end > start)
            out.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<std::string> stringMember(const Json& object, std::string_view key) {
    return platform::json::tolerantString(object, key);
}

/// The last `bytes` of a file, or all of it when smaller.
std::optional<std::string> tail(const std::filesystem::path& file, std::uint64_t bytes) {
    ReadOnlyFile handle(file);
    if (!handle.isOpen())
        return std::nullopt;
    const auto size = handle.size();
    if (!size)
        return std::nullopt;
    // With 300 `bytes`, a file of 1000 starts at 700 and a file of 200 at 0; the comparison keeps
    // the unsigned subtraction from wrapping. The window may begin inside a line, or inside a
    // UTF-8 character.
    const std::uint64_t start = *size > bytes ? *size - bytes : 0;
    return handle.read(start, std::size_t(*size - start));
}

} // namespace

// One bounded read, then the lines in file order; most facts keep the first value found.
// `maxLines` counts every non-empty line, also those that do not parse. A line cut off by
// `maxBytes` is incomplete JSON and adds nothing.
CodexRolloutHead CodexRolloutConverter::head(const std::filesystem::path& file, std::size_t maxBytes,
                                             std::size_t maxLines) {
    Head facts;
    std::string data;
    {
        ReadOnlyFile handle(file);
        if (!handle.isOpen())
            return facts;
        data = handle.read(0, maxBytes).value_or(std::string());
    }
    const auto lines = pieces(data);
    for (std::size_t index = 0; index < lines.size() && index < maxLines; ++index) {
        // Once these three are known the remaining lines are not looked at, so model and approval
        // policy keep whatever was found up to here.
        if (facts.cwd && facts.firstUserText && facts.sessionId)
            break;
        auto parsed = platform::json::tryParse(lines[index]);
        if (!parsed || !parsed->is_object())
            continue;
        const auto type = stringMember(*parsed, "type");
        if (!type)
            continue;
        const Json* payloadMember = platform::json::tolerantObject(*parsed, "payload");
        // A missing payload becomes an empty object, so the lookups below simply find nothing.
        const Json payload = payloadMember != nullptr ? *payloadMember : Json::object();
        // Both session_meta and turn_context can supply the directory. An empty string does not
        // count, so a later line can still fill it.
        const auto fillCwd = [&] {
            if (!facts.cwd)
                if (auto cwd = stringMember(payload, "cwd"); cwd && !cwd->empty())
                    facts.cwd = cwd;
        };
        if (*type == "session_meta") {
            if (!facts.sessionId)
                facts.sessionId = stringMember(payload, "id");
            fillCwd();
            if (!facts.originator)
                facts.originator = stringMember(payload, "originator");
            if (const auto source = payload.find("source"); source != payload.end()) {
                // The first text source stays. An object source is handled differently: each later
                // one replaces `sourceKind`, and an empty object clears it.
                if (source->is_string() && !facts.source)
                    facts.source = source->get<std::string>();
                if (source->is_object()) {
                    facts.sourceIsObject = true;
                    // Keys are kept in byte order, which for UTF-8 is code-point order.
                    facts.sourceKind = source->empty() ? std::nullopt : std::optional(source->begin().key());
                }
            }
            if (!facts.threadSource)
                facts.threadSource = stringMember(payload, "thread_source");
        } else if (*type == "turn_context") {
            fillCwd();
            if (!facts.model)
                facts.model = stringMember(payload, "model");
            if (!facts.approvalPolicy)
                facts.approvalPolicy = stringMember(payload, "approval_policy");
        } else if (*type == "response_item" && stringMember(payload, "type") == "message" &&
                   stringMember(payload, "role") == "user") {
            const auto content = payload.find("content");
            const Json* contentValue = content != payload.end() ? &*content : nullptr;
            // Checked on each user message reached, whether or not a title prompt was found
            // already.
            if (plainText(contentValue).find(systemMarker) != std::string::npos)
                facts.driverIsPelto = true;
            if (!facts.firstUserText) {
                // clean() only decides whether the prompt can make a title; the stored text stays
                // as typed. If it is rejected, the next user message gets its chance.
                auto candidate = typedPrompt(userContent(payload));
                if (candidate && kit::SessionTitleRules::clean(candidate))
                    facts.firstUserText = std::move(candidate);
            }
        }
    }
    return facts;
}

// Reads from the end backwards, so the newest turn event in the window decides: started, complete,
// started gives true. An unreadable file counts as no open turn.
bool CodexRolloutConverter::tailTurnOpen(const std::filesystem::path& file, std::uint64_t windowBytes) {
    const auto data = tail(file, windowBytes);
    if (!data)
        return false;
    const auto lines = pieces(*data);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // A final event line may be long (the last message rides on it), so length never excludes one;
        // the substring test keeps other long lines from being parsed.
        if (line->find("\"event_msg\"") == std::string_view::npos || !text::isValidUTF8(*line))
            continue;
        auto parsed = platform::json::tryParse(*line);
        // The substring may also stand in the text of some other line, so the parsed type has to
        // confirm it.
        if (!parsed || !parsed->is_object() || stringMember(*parsed, "type") != "event_msg")
            continue;
        const Json* payload = platform::json::tolerantObject(*parsed, "payload");
        if (payload == nullptr)
            continue;
        const auto kind = stringMember(*payload, "type");
        // Event kinds other than these three, or a missing kind, decide nothing and the search
        // moves on to the line before.
        if (kind == "task_started")
            return true;
        if (kind == "task_complete" || kind == "turn_aborted")
            return false;
    }
    // No turn event in the window counts as closed, even when a task_started lies further back in
    // the file.
    return false;
}

// Goes forward through the end of the index, so the last usable name for the thread wins over
// earlier ones.
std::optional<std::string> CodexRolloutConverter::indexedTitle(const std::filesystem::path& codexHome,
                                                               const std::string& threadId) {
    const auto data = tail(codexHome / "session_index.jsonl", indexTailBytes);
    // An empty id would pass the substring test on every line.
    if (!data || threadId.empty())
        return std::nullopt;
    std::optional<std::string> title;
    for (auto line : pieces(*data)) {
        // A cheap test before parsing; the comparison of "id" below is still needed, since the id
        // could appear elsewhere in a line.
        if (line.find(threadId) == std::string_view::npos || !text::isValidUTF8(line))
            continue;
        auto parsed = platform::json::tryParse(line);
        if (!parsed || !parsed->is_object() || stringMember(*parsed, "id") != threadId)
            continue;
        if (auto name = stringMember(*parsed, "thread_name")) {
            // A name of nothing but white space is ignored and leaves an earlier title in place.
            std::string cut = text::trim(*name, text::isSpaceOrNewline);
            if (!cut.empty())
                title = std::move(cut);
        }
    }
    return title;
}

} // namespace zentrova::app
