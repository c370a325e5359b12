/*
 * Keeps a bounded ring of diagnostic events in memory and mirrors it to a JSON file. The named
 * recorders build an event and hand it to store, which appends it raw, drops the oldest beyond the
 * capacity and arms a delayed write. Redaction, ids and JSON text are worked out later, when an
 * entry is read, logged or written. Core is shared with the timer callbacks, so it lives on while
 * one is pending. One mutex guards the ring and another orders the file writes; where both are
 * held, the file mutex is taken first.
 */
#include "kit/Diagnostics/PeltoDiagnostics.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/text/Pattern.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include <cctype>
#include <cmath>
#include <deque>
#include <mutex>

namespace zentrova::kit {

namespace {

const platform::Logger& diagnosticsLog() {
    static const platform::Logger logger(platform::logSubsystem, "diagnostics");
    return logger;
}

/// What an error contributes to an event.
struct ErrorFacts {
    std::optional<int> urlCode;
    std::string description;
    // Borrowed from the exception being handled, so it must not be kept after the callback
    // returns.
    const PeltoAPIError* apiError = nullptr;
    bool cancellation = false;
};

// Rethrows the error to find its type and calls `use` once, inside the matching handler, while the
// exception is still alive. The std::exception handler has to stay behind the specific ones:
// handlers are tried in order, and it would take boost's system_error before its cancellation
// check could run.
template <typename F>
void inspect(const std::exception_ptr& error, F&& use) {
    ErrorFacts facts;
    try {
        std::rethrow_exception(error);
    } catch (const platform::URLError& e) {
        facts.urlCode = e.rawCode();
        facts.description = e.what();
        use(facts);
    } catch (const PeltoAPIError& e) {
        facts.apiError = &e;
        facts.description = e.what();
        use(facts);
    } catch (const platform::CancellationError& e) {
        facts.cancellation = true;
        facts.description = e.what();
        use(facts);
    } catch (const boost::system::system_error& e) {
        // Asio completes a cancelled operation with operation_aborted, so that code counts as a
        // cancellation and not as a network failure.
        facts.cancellation = e.code() == boost::asio::error::operation_aborted;
        facts.description = e.what();
        use(facts);
    } catch (const std::exception& e) {
        facts.description = e.what();
        use(facts);
    } catch (...) {
        facts.description = "unknown error";
        use(facts);
    }
}

/// `text` with every match replaced, or nothing when the matcher could not search it whole.
std::optional<std::string> replace(const std::optional<std::string>& text,
                                   const platform::text::Pattern& pattern, const char* with) {
    // Nothing in gives nothing out, so once one pattern fails the rest of a chain of replacements
    // is skipped and the caller checks only the end result.
    if (!text)
        return std::nullopt;
    return pattern.replaceAllChecked(*text, with);
}

/// The first `count` characters (code points) of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. In "é" (C3 A9), C3
        // counts as a character and A9 does not. The cut falls just before a byte that starts a
        // character, so none is split.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

/// Whether ASCII `text` holds `word` (lower-case ASCII) in any case.
bool holdsWordInAnyCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size())
        return false;
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < word.size() && std::tolower(static_cast<unsigned char>(text[at + i])) == word[i])
            ++i;
        if (i == word.size())
            return true;
    }
    return false;
}

/// Whether no redaction pattern can match: each needs a "?", "=", a quote or "Bearer", but for a
/// credential's name before ":", which ASCII text without such a name cannot hold. Text that is not
/// ASCII goes to the patterns, whose case-insensitive match folds more than ASCII letters.
bool holdsNothingToRedact(std::string_view text) {
    if (text.find_first_of("?=\"") != std::string_view::npos || text.find("Bearer") != std::string_view::npos)
        return false;
    // Only the pattern for named credentials is left at this point, and in text without "=" it
    // needs a ":".
    if (text.find(':') == std::string_view::npos)
        return true;
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    // "sig" also finds "signature". A name added to the credential pattern has to be added here
    // too, or text holding it before a ":" would skip redaction.
    for (std::string_view name : {"x-amz-", "sig", "credential", "policy", "authorization"})
        if (holdsWordInAnyCase(text, name))
            return false;
    return true;
}

std::string sanitisedHost(const platform::Url& url) {
    if (!url.hasHost())
        return "unknown";
    // Letters become lower case and characters outside the kept set are dropped, so
    // "Api_1.Example.com" gives "api1.example.com". Colons and brackets stay for IPv6 literals.
    std::string out;
    for (unsigned char c : url.host) {
        char lower = static_cast<char>(std::tolower(c));
        if (std::isalnum(c) || lower == '.' || lower == '-' || lower == ':' || lower == '[' || lower == ']')
            out += lower;
    }
    return out.substr(0, 253);
}

std::filesystem::path defaultFile() {
    return domain::FileLocationGuard::applicationDataDirectory() / "diagnostics.json";
}

/// An event of `kind` at the current time, without its id yet.
PeltoDiagnosticEvent fresh(std::string kind) {
    PeltoDiagnosticEvent event;
    event.timestamp = std::chrono::system_clock::now();
    event.kind = std::move(kind);
    return event;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// Replaces "/" followed by a hyphenated UUID, then "/" followed by 16 or more hexadecimal digits,
/// by "/<id>" (leftmost matches first, as a regular-expression replacement would).
std::string redactedPathText(std::string_view path) {
    // Checks five groups of hexadecimal digits with a hyphen after each of the first four. What
    // follows the last group is not looked at, so a UUID with more text behind it still matches.
    auto isUUIDAt = [](std::string_view text, std::size_t at) {
        static constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
        for (std::size_t g = 0; g < 5; ++g) {
            for (std::size_t k = 0; k < groups[g]; ++k, ++at)
                if (at >= text.size() || !isHex(text[at]))
                    return false;
            if (g < 4) {
                if (at >= text.size() || text[at] != '-')
                    return false;
                ++at;
            }
        }
        return true;
    };
    std::string withoutUUIDs;
    withoutUUIDs.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        if (path[i] == '/' && isUUIDAt(path, i + 1)) {
            withoutUUIDs += "/<id>";
            // The slash and the 36 characters of the UUID: 32 digits and 4 hyphens.
            i += 37;
        } else {
            withoutUUIDs += path[i++];
        }
    }
    // The second pass reads the first one's output. A "/<id>" already put in is left alone, since
    // "<" is not a hexadecimal digit.
    std::string out;
    out.reserve(withoutUUIDs.size());
    for (std::size_t i = 0; i < withoutUUIDs.size();) {
        if (withoutUUIDs[i] == '/') {
            std::size_t end = i + 1;
            while (end < withoutUUIDs.size() && isHex(withoutUUIDs[end]))
                ++end;
            // The slash itself is not counted: for "/0123456789abcdef" at i = 0, end is 17 and the
            // count 16, so it is replaced. "/deadbeef" has 8 digits and stays.
            if (end - i - 1 >= 16) {
                out += "/<id>";
                i = end;
                continue;
            }
        }
        out += withoutUUIDs[i++];
    }
    return out;
}

/// One event of the ring. Its path and reason stay raw, and it has no id or JSON text, until it is
/// first seen (read, logged or written).
struct Entry {
    PeltoDiagnosticEvent event;
    // Set when the path comes from a request URL, whose ids are replaced before the credential
    // patterns run.
    bool pathIsURLPath = false;
    bool reasonRedactedByRecorder = false; // the recorder's redaction, then the ring's own
    // Once set, the event is not redacted again and its id is fixed. Entries loaded from the file
    // start out settled.
    bool settled = false;
    // JSON text kept from the first write that included this entry, so later writes of the ring
    // only append it. It must not be filled before the entry is settled, or raw text would reach
    // the file.
    std::string encoded;
};

/// Redacts the entry and gives it its id; `id` holds 16 random bytes for it.
void settle(Entry& entry, std::uint8_t* id) {
    if (entry.settled)
        return;
    auto& e = entry.event;
    if (e.path) {
        if (entry.pathIsURLPath)
            e.path = redactedPathText(*e.path);
        e.path = PeltoDiagnostics::redactedReason(*e.path);
    }
    if (e.rawReason) {
        if (entry.reasonRedactedByRecorder)
            e.rawReason = PeltoDiagnostics::redactedReason(*e.rawReason);
        e.rawReason = PeltoDiagnostics::redactedReason(*e.rawReason);
    }
    // An id the caller supplied is kept, and the random bytes then go unused.
    if (e.id.empty())
        e.id = platform::SecureRandom::upperCaseUUID(id);
    entry.settled = true;
}

} // namespace

// The state behind the recorder. It has to be owned by a shared_ptr before a write is scheduled,
// because the callbacks take their own reference through shared_from_this.
struct PeltoDiagnostics::Core : std::enable_shared_from_this<PeltoDiagnostics::Core> {
    explicit Core(std::filesystem::path file)
        : fileURL(std::move(file))
        , strand(platform::Runtime::makeStrand())
        , timer(strand) {}

    const std::filesystem::path fileURL;
    // Declared before the timer, which is constructed from it; members are initialised in
    // declaration order.
    platform::Executor strand;
    boost::asio::steady_timer timer; // strand only

    std::mutex mutex; // guards everything below
    std::deque<Entry> buffer;
    std::optional<platform::Url> currentServerURL;
    std::uint64_t generation = 0; ///< raised by every change of the buffer
    std::uint64_t written = 0;    ///< the generation the file holds
    // True from the arming of the timer until its write begins, so a burst of events leads to one
    // write.
    bool writeScheduled = false;
    // Set when the recorder is destroyed. After that no timer is armed, and one still pending
    // writes nothing.
    bool closed = false;

    std::mutex fileMutex; // one write at a time, in the order of their snapshots
    /// The failure the log last told of, until a write succeeds (under `fileMutex`): a full disk fails
    /// every write, and is logged once.
    std::optional<std::string> reportedFailure;

    /// Settles every unsettled entry, fetching their ids with one call of the generator.
    void settleAllLocked() {
        std::size_t unsettled = 0;
        for (const auto& entry : buffer)
            unsettled += entry.settled ? 0 : 1;
        if (unsettled == 0)
            return;
        // Sixteen bytes for each id: three unsettled entries take 48 bytes and use offsets 0, 16
        // and 32. `next` advances only for unsettled entries, so no two share bytes.
        std::vector<std::uint8_t> ids(16 * unsettled);
        platform::SecureRandom::fill(ids.data(), ids.size());
        std::size_t next = 0;
        for (auto& entry : buffer)
            if (!entry.settled)
                settle(entry, ids.data() + 16 * next++);
    }

    void settleLocked(Entry& entry) {
        if (entry.settled)
            return;
        std::uint8_t id[16];
        platform::SecureRandom::fill(id, sizeof id);
        settle(entry, id);
    }

    /// The first event of a quiet period arms the writer's timer; the rest only join the write.
    void scheduleWriteLocked() {
        // Raised ahead of the early return, so a change that joins a pending write still marks the
        // file as out of date.
        ++generation;
        if (writeScheduled || closed)
            return;
        writeScheduled = true;
        // The timer may be touched only on the strand, while recorders can run on any thread, so
        // arming it is posted there. The captured pointer keeps Core alive until the wait ends.
        boost::asio::post(strand, [self = shared_from_this()] {
            self->timer.expires_after(writeDelay);
            self->timer.async_wait([self](boost::system::error_code ec) {
                if (!ec)
                    self->writeNow(true);
            });
        });
    }

    /// Writes the newest state when the file does not hold it yet.
    void writeNow(bool fromTimer) {
        // Taken before the snapshot and held through the write. Otherwise a thread with an older
        // snapshot could write last and replace newer content.
        std::lock_guard file(fileMutex);
        std::string text;
        std::uint64_t snapshot = 0;
        {
            std::lock_guard lock(mutex);
            if (fromTimer) {
                // Cleared under the same lock as the snapshot. An event that arrives while the
                // file is being written then arms a new timer instead of counting on a write that
                // has already taken its text.
                writeScheduled = false;
                if (closed)
                    return;
            }
            // A flush may already have written this state, and then the timer has nothing left to
            // do.
            if (written == generation)
                return;
            // Has to come before the encoding below, whose text is cached for good.
            settleAllLocked();
            text = "[";
            bool first = true;
            for (auto& entry : buffer) {
                if (entry.encoded.empty())
                    entry.encoded = entry.event.encoded();
                if (!first)
                    text += ',';
                first = false;
                text += entry.encoded;
            }
            text += ']';
            // Remembers which state the text stands for. The ring's lock is released here, so
            // recording does not wait for the disk.
            snapshot = generation;
        }
        std::optional<std::string> cause;
        std::string description;
        try {
            platform::Files::writeAtomically(fileURL, text);
        } catch (const platform::FileError& e) {
            // The step and the error, not the text: that may name a temporary file new each time.
            cause = e.operation + ":" + std::to_string(e.errnoValue);
            description = e.what();
        } catch (const std::exception& e) {
            cause = description = e.what();
        }
        // The same cause twice in a row is logged once; a different step or error number is logged
        // again.
        if (cause && cause != reportedFailure)
            diagnosticsLog().error("Unable to persist diagnostics: " + description);
        // A success stores nothing here, so a failure that returns after it is logged anew.
        reportedFailure = cause;
        std::lock_guard lock(mutex);
        written = std::max(written, snapshot);
    }
};

PeltoDiagnostics::PeltoDiagnostics(std::optional<std::filesystem::path> fileURL)
    : fileURL_(fileURL ? *fileURL : defaultFile())
    , core_(std::make_shared<Core>(fileURL_)) {
    // Clears temporary files that earlier interrupted writes left in the diagnostics directory.
    platform::Files::removeStaleTemporaries(fileURL_.parent_path());
    try {
        auto text = platform::Files::read(fileURL_);
        // A missing file gives a null value, which the next check turns into an empty array.
        auto parsed = text ? platform::json::parse(*text) : platform::Json();
        if (!parsed.is_array())
            parsed = platform::Json::array();
        std::vector<PeltoDiagnosticEvent> loaded;
        // One element that cannot be decoded throws out of the loop, and the ring then starts
        // empty instead of partly filled.
        for (const auto& element : parsed)
            loaded.push_back(PeltoDiagnosticEvent::fromJSON(element));
        // The file lists the oldest event first, so the surplus is erased from the front: with
        // three events too many, the first three go.
        if (loaded.size() > capacity)
            loaded.erase(loaded.begin(), loaded.end() - static_cast<std::ptrdiff_t>(capacity));
        // These events were redacted before they were written, so they go in as settled. The
        // generation is not raised, so loading alone causes no write.
        for (auto& event : loaded)
            core_->buffer.push_back(Entry{std::move(event), false, false, true, {}});
    } catch (const std::exception&) {
        core_->buffer.clear(); // an unreadable file starts an empty ring; the next event replaces it
    }
}

PeltoDiagnostics::~PeltoDiagnostics() {
    // The last write comes before `closed` is set and before the lock is taken, since writeNow
    // locks the same mutex itself. It does not wait for a pending timer.
    core_->writeNow(false);
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
}

void PeltoDiagnostics::flush() {
    core_->writeNow(false);
}

PeltoDiagnostics& PeltoDiagnostics::shared() {
    static PeltoDiagnostics instance(domain::FileLocationGuard::singletonFile("diagnostics.json"));
    return instance;
}

void PeltoDiagnostics::setServerURL(const std::optional<platform::Url>& url) {
    std::lock_guard lock(core_->mutex);
    core_->currentServerURL = url;
}

std::optional<platform::Url> PeltoDiagnostics::serverURL() const {
    std::lock_guard lock(core_->mutex);
    return core_->currentServerURL;
}

std::vector<PeltoDiagnosticEvent> PeltoDiagnostics::events() const {
    std::lock_guard lock(core_->mutex);
    // Settles first, so callers get only redacted events with ids. They receive copies and can use
    // them without the lock.
    core_->settleAllLocked();
    std::vector<PeltoDiagnosticEvent> out;
    out.reserve(core_->buffer.size());
    for (const auto& entry : core_->buffer)
        out.push_back(entry.event);
    return out;
}

void PeltoDiagnostics::clear() {
    std::lock_guard lock(core_->mutex);
    core_->buffer.clear();
    // The emptied ring is written like any other change, so the old events stay in the file until
    // the delayed write replaces them with "[]".
    core_->scheduleWriteLocked();
}

// Unlike store, this settles the event at once, because the caller gets back the stored form with
// its id and redacted text.
PeltoDiagnosticEvent PeltoDiagnostics::record(PeltoDiagnosticEvent event) {
    PeltoDiagnosticEvent stored;
    {
        std::lock_guard lock(core_->mutex);
        auto& buffer = core_->buffer;
        buffer.push_back(Entry{std::move(event), false, false, false, {}});
        core_->settleLocked(buffer.back());
        stored = buffer.back().event;
        while (buffer.size() > capacity)
            buffer.pop_front();
        core_->scheduleWriteLocked();
    }
    // Logging is done from the copy after the lock is released, so a slow log does not hold up
    // other recorders.
    if (platform::Logger::isEnabled(platform::LogLevel::info))
        diagnosticsLog().info(stored.formatted());
    return stored;
}

void PeltoDiagnostics::store(PeltoDiagnosticEvent event, bool pathIsURLPath, bool reasonRedactedByRecorder) {
    std::optional<PeltoDiagnosticEvent> logged;
    const bool logging = platform::Logger::isEnabled(platform::LogLevel::info);
    {
        std::lock_guard lock(core_->mutex);
        auto& buffer = core_->buffer;
        buffer.push_back(Entry{std::move(event), pathIsURLPath, reasonRedactedByRecorder, false, {}});
        // Settles now only when the line will be logged. Otherwise redaction waits, and an event
        // pushed out of the ring before anyone reads or writes it never costs that work.
        if (logging) {
            core_->settleLocked(buffer.back());
            logged = buffer.back().event;
        }
        while (buffer.size() > capacity)
            buffer.pop_front();
        core_->scheduleWriteLocked();
    }
    if (logged)
        diagnosticsLog().info(logged->formatted());
}

void PeltoDiagnostics::recordHTTP(std::string_view method, const platform::Url& url,
                                  std::optional<int> statusCode, const std::exception_ptr& error,
                                  std::chrono::nanoseconds duration) {
    auto event = fresh("http");
    event.method = std::string(method);
    // Kept raw here; the first flag passed to store has its ids replaced when the entry is
    // settled.
    event.path = url.path;
    event.statusCode = statusCode;
    if (error) {
        inspect(error, [&](const ErrorFacts& facts) {
            if (facts.urlCode) {
                event.errorCode = facts.urlCode;
                event.errorDomain = std::string(platform::URLError::domain);
            }
            event.rawReason = facts.description;
        });
    }
    event.durationMilliseconds =
        static_cast<std::int64_t>(std::llround(std::chrono::duration<double, std::milli>(duration).count()));
    store(std::move(event), true, true);
}

void PeltoDiagnostics::recordPairing(std::string_view step, const std::exception_ptr& error) {
    auto event = fresh("pairing." + std::string(step));
    if (error) {
        inspect(error, [&](const ErrorFacts& facts) {
            if (facts.urlCode) {
                event.errorCode = facts.urlCode;
                event.errorDomain = std::string(platform::URLError::domain);
            }
            event.rawReason = facts.description;
        });
    }
    store(std::move(event), false, true);
}

void PeltoDiagnostics::recordAttachment(std::string_view stage, std::string_view method,
                                        const platform::Url& url, std::string_view route,
                                        std::optional<int> status, const std::exception_ptr& error,
                                        std::chrono::nanoseconds elapsed, std::optional<std::int64_t> bytes) {
    auto event = fresh("attachment." + std::string(stage));
    event.method = std::string(method);
    // The path is the route given by the caller. The URL supplies only the host.
    event.path = std::string(route);
    event.statusCode = status;
    if (error) {
        // Only codes are taken from the error; its text is not stored for attachments.
        inspect(error, [&](const ErrorFacts& facts) {
            if (facts.urlCode)
                event.errorCode = facts.urlCode;
            // An API error is sorted by kind: a network failure passes on its URL error code,
            // which may be absent, an HTTP failure its status, and an unauthorized one becomes
            // 401. These replace the status passed in.
            if (const auto* api = facts.apiError) {
                if (api->code == PeltoAPIError::Code::network)
                    event.errorCode = api->urlErrorCode;
                else if (api->code == PeltoAPIError::Code::http)
                    event.statusCode = api->status;
                else if (api->code == PeltoAPIError::Code::unauthorized)
                    event.statusCode = 401;
            }
            if (facts.cancellation)
                event.errorCode = static_cast<int>(platform::URLError::Code::cancelled);
        });
    }
    // Comes after all the cases above, so a code from any of them gets its domain. A plain HTTP
    // failure such as 404 has only a status and gets none.
    if (event.errorCode)
        event.errorDomain = std::string(platform::URLError::domain);
    event.host = sanitisedHost(url);
    event.bytes = bytes;
    event.durationMilliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::max(elapsed, std::chrono::nanoseconds(0)))
            .count();
    store(std::move(event), false, false);
}

void PeltoDiagnostics::recordRealtime(std::string_view name, const std::optional<std::string>& reason) {
    auto event = fresh("realtime." + std::string(name));
    if (reason)
        event.rawReason = *reason;
    // The reason is free text from outside the recorder, so the flag asks for both redaction
    // passes.
    store(std::move(event), false, true);
}

void PeltoDiagnostics::recordTerminalTick(std::int64_t milliseconds, std::int64_t calls,
                                          std::int64_t slowestCallMilliseconds,
                                          std::int64_t rollingMaxMilliseconds) {
    auto event = fresh("terminal.tick");
    event.durationMilliseconds = milliseconds;
    // Gives, for example, "calls=12 slowestCallMs=40 rollingMaxMs=55". The "=" signs send it
    // through the redaction patterns, and none of them matches.
    event.rawReason = "calls=" + std::to_string(calls) +
                      " slowestCallMs=" + std::to_string(slowestCallMilliseconds) +
                      " rollingMaxMs=" + std::to_string(rollingMaxMilliseconds);
    store(std::move(event), false, false);
}

void PeltoDiagnostics::recordTerminalBanner(std::optional<std::chrono::milliseconds> statusAge,
                                            std::chrono::milliseconds waited) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    auto event = fresh("terminal.banner");
    // An unknown age is written as "none", which keeps it apart from an age of 0. Whole seconds
    // only: 2500 ms gives 2.
    std::string age = statusAge ? std::to_string(duration_cast<seconds>(*statusAge).count()) : "none";
    event.rawReason =
        "statusAgeS=" + age + " waitedS=" + std::to_string(duration_cast<seconds>(waited).count());
    store(std::move(event), false, false);
}

std::string PeltoDiagnostics::redactedPath(const platform::Url& url) {
    // Replaces ids only; the credential patterns are not applied here.
    return redactedPathText(url.path);
}

std::string PeltoDiagnostics::redactedReason(std::string_view text) {
    // Never destroyed: the shared recorder writes its last events while statics are torn down.
    // ICU's matcher, not the standard library's: it does not recurse per character, so a long
    // reason from the relay cannot exhaust the stack.
    using platform::text::Pattern;
    // Matches from "?" up to white space, a quote or an angle bracket, so "/f?sig=abc failed"
    // becomes "/f?<redacted> failed".
    static const Pattern& query = *new Pattern(R"(\?[^\s"'<>]*)");
    static const Pattern& bearer = *new Pattern(R"(Bearer\s+[^\s,]+)");
    static const Pattern& named = *new Pattern(
        R"((x-amz-[a-z-]*|signature|sig|credential|policy|authorization)[=:]\s*[^&\s,"']+)", true);
    // No word boundary is asked for, so "apiKey=abc" is caught as well and becomes
    // "apiKey=<redacted>".
    static const Pattern& assigned = *new Pattern(R"((token|secret|key)=([^&\s]+))", true);
    // Matches a JSON string member whose name contains "token" or "secret". An escaped quote
    // inside the value does not end it. The possessive quantifiers keep the matcher from
    // backtracking over a long value.
    static const Pattern& member = *new Pattern(
        R"re(("[A-Za-z0-9_.-]*(?:token|secret)[A-Za-z0-9_.-]*"\s*:\s*)"[^"\\]*+(?:\\.[^"\\]*+)*+")re", true);
    // Plain text (most paths and reasons) only gets the cut.
    if (holdsNothingToRedact(text))
        return firstCharacters(std::string(text), 500);
    std::optional<std::string> out(text);
    out = replace(out, query, "?<redacted>");
    // Has to run before the named pattern. On "Authorization: Bearer abc" that one takes just
    // "Authorization: Bearer" and would leave "abc" standing with no "Bearer" in front of it to
    // match.
    out = replace(out, bearer, "Bearer <redacted>");
    out = replace(out, named, "$1=<redacted>");
    out = replace(out, assigned, "$1=<redacted>");
    // The name and colon come back through $1, and the quotes are written anew, so the member
    // keeps its JSON form.
    out = replace(out, member, "$1\"<redacted>\"");
    // A reason too long for the matcher to search whole may still hold a credential: none of it is kept.
    if (!out)
        return "<redacted>";
    // The cut comes last. Made earlier, it could remove the closing quote of a JSON value, and the
    // member pattern would then no longer match what is left of it.
    return firstCharacters(*out, 500);
}

} // namespace zentrova::kit
