/*
 * Joins two sources about one home's daemon: the state file on disk and the replies of its control
 * server. The queries go through controlReply, which folds failures into an empty result, while
 * probe sends its own request so that it can name the failure. Stopping runs in a fixed order:
 * confirm with /status, ask with /stop, poll until the grace period ends, then call the
 * terminator. Lock recovery lets a policy decide and then carries the decision out. Process
 * checks, clock and waits come in through the options, so the stop and lock logic can run on
 * substitutes.
 */
#include "app/Daemon/DaemonStatusProbe.hpp"

#include "app/Daemon/DaemonPromptOwnership.hpp"
#include "app/Daemon/DaemonStateFile.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/http/URLError.hpp"
#include "platform/process/ProcessTable.hpp"

#include <boost/asio/this_coro.hpp>

#include <csignal>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace zentrova::app {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using platform::Async;
using WallTime = platform::Clock::WallTime;

namespace {

// Built on first use, so it does not depend on the order in which statics of other translation
// units are initialised.
const platform::Logger& daemonLog() {
    static const platform::Logger logger(platform::logSubsystem, "daemon");
    return logger;
}

// The step between two liveness checks while waiting for an exit: a grace period of 2 s gives
// about 40 checks.
constexpr std::chrono::milliseconds pollInterval{50};

/// The state file as the probe reads it: missing, unreadable, undecodable (with its size) or read.
struct StateRead {
    // The kind says which other members mean something: the error goes with unreadable, the size
    // with undecodable and read, the file with read alone.
    enum class Kind { missing, unreadable, undecodable, read } kind = Kind::missing;
    std::string error;
    std::size_t size = 0;
    DaemonStateFile file;
};

// An exception from the read means unreadable, an empty result means missing. The two stay apart
// because probe reports the first as unknown and the second as unreachable.
StateRead readStateFile(const fs::path& path) {
    StateRead out;
    std::optional<std::string> text;
    try {
        text = platform::Files::read(path);
    } catch (const std::exception& e) {
        out.kind = StateRead::Kind::unreadable;
        out.error = e.what();
        return out;
    }
    if (!text)
        return out;
    out.size = text->size();
    auto decoded = DaemonStateFile::decode(*text);
    // A port below 1 cannot be contacted, so a well-formed file holding "httpPort": 0 is treated
    // like a broken one. Code that gets a read state can rely on a port of at least 1.
    if (!decoded || decoded->httpPort < 1) {
        out.kind = StateRead::Kind::undecodable;
        return out;
    }
    out.kind = StateRead::Kind::read;
    out.file = *decoded;
    return out;
}

// For callers that need the contents and do not care why there are none.
std::optional<DaemonStateFile> readDecodedState(const fs::path& path) {
    auto state = readStateFile(path);
    if (state.kind != StateRead::Kind::read)
        return std::nullopt;
    return state.file;
}

/// The "children" of a "/list" reply; nothing when it is missing or not an array.
std::optional<platform::Json> listChildren(const std::string& body) {
    auto json = platform::json::tryParse(body);
    if (!json || !json->is_object())
        return std::nullopt;
    auto it = json->find("children");
    if (it == json->end() || !it->is_array())
        return std::nullopt;
    return *it;
}

/// Each child's text member `key` (absent when missing or null); nothing when a child is not an object
/// or holds another kind of value there.
std::optional<std::vector<std::optional<std::string>>> childStrings(const platform::Json& children,
                                                                    const char* key) {
    // Keeps one entry per child, in order. Two children with "a" and no member give "a" and an
    // empty entry; if the second held the number 3, the whole result would be nothing.
    std::vector<std::optional<std::string>> out;
    for (const auto& child : children) {
        if (!child.is_object())
            return std::nullopt;
        auto it = child.find(key);
        if (it == child.end() || it->is_null()) {
            out.emplace_back();
        } else if (it->is_string()) {
            out.emplace_back(it->get<std::string>());
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// --- start-time parsing ---

std::optional<WallTime> localDate(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value makes mktime work out for itself whether daylight saving time applied at
    // that local time.
    tm.tm_isdst = -1;
    // Must come before mktime, which normalises instead of refusing: hour 25 would quietly become
    // 1 o'clock on the next day.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::time_t t = std::mktime(&tm);
    // The upper limit of the day depends on the month, so it is checked by what mktime did to it:
    // 31 April comes back as 1 May, and the changed day gives it away.
    if (t == static_cast<std::time_t>(-1) || tm.tm_mday != day || tm.tm_mon != month - 1)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

/// Reads a date from left to right; every step answers whether the text went on as expected.
struct DateCursor {
    std::string_view text;
    std::size_t at = 0;

    /// `fewest` to `most` decimal digits, as many as there are.
    bool number(int fewest, int most, int& out, int* count = nullptr) {
        int taken = 0;
        out = 0;
        // Stops at the first non-digit or after the longest allowed run. Callers ask for at most
        // four digits, so the sum cannot overflow an int. Digits stay consumed even when there
        // were too few, so a failed number ends the parse.
        while (taken < most && at < text.size() && text[at] >= '0' && text[at] <= '9') {
            out = out * 10 + (text[at] - '0');
            ++at;
            ++taken;
        }
        // The digit count tells "24" from "0024", which both read as 24.
        if (count)
            *count = taken;
        return taken >= fewest;
    }
    // Leaves the position alone on a mismatch, which lets a caller try one spelling after another.
    // At the end of the text the substring is empty and a non-empty literal simply fails to match.
    bool literal(std::string_view expected) {
        if (text.substr(at, expected.size()) != expected)
            return false;
        at += expected.size();
        return true;
    }
    bool atEnd() const { return at == text.size(); }
};

/// "M/d/yyyy, " or, with `shortYear`, "M/d/yy, " as well; the year as written.
bool monthDayYear(DateCursor& c, bool shortYear, int& month, int& day, int& year, int& yearDigits) {
    // The digit count is tested separately because the number step also accepts three digits:
    // "202" passes it and is refused here.
    return c.number(1, 2, month) && c.literal("/") && c.number(1, 2, day) && c.literal("/") &&
           c.number(2, 4, year, &yearDigits) && (yearDigits == 4 || (shortYear && yearDigits == 2)) &&
           c.literal(", ");
}

// Checks the shape only; 99:99:99 passes and is turned down later by the range checks of
// localDate.
bool clockTime(DateCursor& c, int& hour, int& minute, int& second) {
    return c.number(1, 2, hour) && c.literal(":") && c.number(2, 2, minute) && c.literal(":") &&
           c.number(2, 2, second);
}

/// "M/d/yyyy, h:mm:ss a" with a blank, a narrow no-break space or a no-break space before the
/// day-period, and the short two-digit-year form of the same.
std::optional<WallTime> parseTwelveHour(const std::string& text) {
    DateCursor c{text};
    int month = 0, day = 0, year = 0, digits = 0, hour = 0, minute = 0, second = 0;
    if (!monthDayYear(c, true, month, day, year, digits) || !clockTime(c, hour, minute, second))
        return std::nullopt;
    // The cursor works on bytes, so the two special blanks are matched as their UTF-8 sequences.
    // Trying them in turn works because a failed literal consumes nothing.
    if (!c.literal(" ") && !c.literal("\xE2\x80\xAF") && !c.literal("\xC2\xA0"))
        return std::nullopt;
    // Exactly two bytes must remain. That keeps the two indexed reads below in bounds and refuses
    // trailing text after the day-period.
    if (c.text.size() - c.at != 2)
        return std::nullopt;
    const char period = c.text[c.at];
    const char m = c.text[c.at + 1];
    if ((period != 'A' && period != 'a' && period != 'P' && period != 'p') || (m != 'M' && m != 'm'))
        return std::nullopt;
    // Two-digit years all land in 2000 to 2099: "24" becomes 2024.
    if (digits == 2)
        year += 2000;
    // Checked here because the modulo below would hide a bad hour: 15 PM would turn into 15 and 0
    // AM into 0.
    if (hour < 1 || hour > 12)
        return std::nullopt;
    const bool pm = period == 'P' || period == 'p';
    // Twelve counts as zero before the half-day is added: 12 AM gives 0, 12 PM gives 12, 3 PM
    // gives 15.
    hour = hour % 12 + (pm ? 12 : 0);
    return localDate(year, month, day, hour, minute, second);
}

/// "M/d/yyyy, HH:mm:ss".
std::optional<WallTime> parseTwentyFourHour(const std::string& text) {
    DateCursor c{text};
    int month = 0, day = 0, year = 0, digits = 0, hour = 0, minute = 0, second = 0;
    // The end check refuses a trailing day-period, so "3/4/2024, 13:00:00 PM", already turned down
    // by the twelve-hour form, is not accepted here by ignoring its ending.
    if (!monthDayYear(c, false, month, day, year, digits) || !clockTime(c, hour, minute, second) ||
        !c.atEnd())
        return std::nullopt;
    return localDate(year, month, day, hour, minute, second);
}

/// "yyyy-MM-dd'T'HH:mm:ss.SSS" with a zone: "Z", "+hhmm" or "+hh:mm".
std::optional<WallTime> parseISO(const std::string& text) {
    DateCursor c{text};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (!c.number(4, 4, year) || !c.literal("-") || !c.number(2, 2, month) || !c.literal("-") ||
        !c.number(2, 2, day) || !c.literal("T") || !c.number(2, 2, hour) || !c.literal(":") ||
        !c.number(2, 2, minute) || !c.literal(":") || !c.number(2, 2, second) || !c.literal(".") ||
        !c.number(3, 3, millis))
        return std::nullopt;
    long offset = 0;
    // "Z" leaves the offset at zero; otherwise a sign is required, so a time without a zone is
    // refused rather than taken as local.
    if (!c.literal("Z")) {
        const bool minus = c.literal("-");
        if (!minus && !c.literal("+"))
            return std::nullopt;
        int offsetHours = 0, offsetMinutes = 0;
        if (!c.number(2, 2, offsetHours))
            return std::nullopt;
        // The result is ignored on purpose: the colon is optional, and without one the cursor has
        // not moved.
        c.literal(":");
        if (!c.number(2, 2, offsetMinutes))
            return std::nullopt;
        // Seconds east of UTC: +05:30 gives (5 * 60 + 30) * 60 = 19800, and -05:30 the same amount
        // negated below.
        offset = (offsetHours * 60 + offsetMinutes) * 60L;
        if (minus)
            offset = -offset;
    }
    if (!c.atEnd())
        return std::nullopt;
    // As in localDate, the ranges are tested before the conversion can normalise them away.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Reads the fields as UTC, where mktime would apply the machine's own zone; the written offset
    // is taken off afterwards.
    std::time_t t = ::timegm(&tm);
    // Catches days the month does not have: 30 February comes back as a day in March.
    if (tm.tm_mday != day)
        return std::nullopt;
    // UTC is the written time minus its offset: 12:00:00.250+05:30 becomes 06:30:00.250.
    return std::chrono::system_clock::from_time_t(t - offset) + std::chrono::milliseconds(millis);
}

} // namespace

DaemonStatusProbe::DaemonStatusProbe(fs::path peltoHomeURL, DaemonControlTransport& transport,
                                     Options options)
    : home_(std::move(peltoHomeURL))
    , transport_(&transport)
    , terminator_(options.processTerminator ? std::move(options.processTerminator)
                                            : ProcessTerminator(systemProcessTerminator))
    , isAlive_(options.processIsAlive ? std::move(options.processIsAlive)
                                      : ProcessIsAlive(systemProcessIsAlive))
    , gracePeriod_(options.terminationGracePeriod)
    , processInfo_(options.processInfo ? std::move(options.processInfo)
                                       : ProcessInfoReader(systemProcessInfo))
    , clock_(options.clock)
    , sleeper_(options.sleeper) {
    // The waits dereference both pointers without a check, so a probe must not come into being
    // without them.
    if (clock_ == nullptr || sleeper_ == nullptr)
        throw std::invalid_argument("DaemonStatusProbe: no clock or sleeper");
}

// Signal 0 delivers nothing and only runs the checks of a real signal. The test for a positive pid
// comes first because 0 would address the caller's own process group and -1 every process it may
// signal.
bool DaemonStatusProbe::systemProcessIsAlive(std::int32_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

// Gives both facts or neither: an entry whose start time cannot be had counts as no information at
// all.
std::optional<DaemonLockFile::ProcessInfo> DaemonStatusProbe::systemProcessInfo(std::int32_t pid) {
    auto entry = platform::ProcessTable::entry(pid);
    if (!entry)
        return std::nullopt;
    auto start = platform::ProcessTable::startTime(*entry);
    if (!start)
        return std::nullopt;
    return DaemonLockFile::ProcessInfo{*start, entry->commandLine()};
}

// Returns once the signal is sent, without waiting for the process to disappear. The outcome of
// kill is ignored, as the process may have exited just before.
Async<void> DaemonStatusProbe::systemProcessTerminator(std::int32_t pid) {
    if (pid > 0)
        ::kill(pid, SIGKILL);
    co_return;
}

// A grace period of 500 ms gives 500 ms, one of 10 s gives 2 s, so one silent request cannot use
// up a long grace period.
std::chrono::milliseconds DaemonStatusProbe::controlTimeout() const {
    return std::min<std::chrono::milliseconds>(gracePeriod_, std::chrono::seconds(2));
}

// An empty result stands both for an exception while sending and for a send that gave no reply;
// callers cannot tell them apart. Without a timeout of its own, a request gets controlTimeout.
Async<std::optional<DaemonControlAuth::Reply>>
DaemonStatusProbe::controlReply(std::string path, std::optional<std::chrono::milliseconds> timeout) {
    try {
        auto request = DaemonControlAuth::send(stateFileURL(), std::move(path), "POST", std::nullopt,
                                               timeout.value_or(controlTimeout()), *transport_);
        co_return co_await std::move(request);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

Async<DaemonProbeResult> DaemonStatusProbe::probe() {
    auto state = readStateFile(stateFileURL());
    switch (state.kind) {
    case StateRead::Kind::missing:
        co_return DaemonProbeResult::unreachable("daemon.state.json missing");
    case StateRead::Kind::unreadable:
        co_return DaemonProbeResult::unknown("daemon.state.json unreadable: " + state.error);
    case StateRead::Kind::undecodable:
        co_return DaemonProbeResult::unknown("daemon.state.json undecodable or empty (" +
                                             std::to_string(state.size) + " bytes)");
    case StateRead::Kind::read:
        break;
    }
    // Only a usable pid can prove the daemon dead. With the pid missing or out of range the check
    // is skipped and the control server is asked anyway.
    if (auto pid = state.file.validPid(); pid && !isAlive_(*pid))
        co_return DaemonProbeResult::processDead();

    std::optional<DaemonControlAuth::Reply> reply;
    // Kept apart from the reply so that three outcomes stay distinct: a code for a request that
    // threw, neither value when the send gave no reply, and a reply.
    std::optional<int> failureCode;
    try {
        auto request = DaemonControlAuth::send(stateFileURL(), "/status", "POST", std::nullopt,
                                               std::chrono::seconds(1), *transport_);
        reply = co_await std::move(request);
    } catch (const platform::URLError& e) {
        failureCode = e.rawCode();
    } catch (const std::exception&) {
        // Zero marks an exception that carries no URL error code.
        failureCode = 0;
    }
    if (failureCode)
        co_return DaemonProbeResult::unreachable("status request failed: " + std::to_string(*failureCode));
    if (!reply)
        co_return DaemonProbeResult::unreachable("status endpoint missing");
    if (reply->status == 200) {
        auto status = DaemonConnectionStatus::decode(reply->body);
        if (!status)
            co_return DaemonProbeResult::unknown("status reply undecodable");
        // The pid is filled in from the state file, in its wider form: a pid of 0 is unfit for
        // signalling but is still reported.
        status->pid = state.file.pid32();
        co_return DaemonProbeResult::status(*status);
    }
    // A 401 shows that a server is listening and refused the secret, which is a different finding
    // from the unreachable daemon reported for other codes such as 500.
    if (reply->status == 401)
        co_return DaemonProbeResult::unauthorized("control secret not accepted (HTTP 401)");
    co_return DaemonProbeResult::unreachable("status HTTP error");
}

// The state is read before the request because its pid goes into the answer; without a usable file
// nothing is sent.
Async<std::optional<DaemonConnectionStatus>> DaemonStatusProbe::status() {
    auto state = readDecodedState(stateFileURL());
    if (!state)
        co_return std::nullopt;
    auto request = controlReply("/status", std::chrono::seconds(1));
    auto reply = co_await std::move(request);
    if (!reply || reply->status != 200)
        co_return std::nullopt;
    auto status = DaemonConnectionStatus::decode(reply->body);
    if (!status)
        co_return std::nullopt;
    status->pid = state->pid32();
    co_return status;
}

Async<int> DaemonStatusProbe::activeSessionCount() {
    auto request = controlReply("/list", std::chrono::seconds(1));
    auto reply = co_await std::move(request);
    if (!reply || reply->status != 200)
        co_return 0;
    auto children = listChildren(reply->body);
    // Counts array elements without looking inside them, so a reply with a malformed child still
    // has a count while the id queries below give nothing for it.
    co_return children ? static_cast<int>(children->size()) : 0;
}

Async<std::vector<std::string>> DaemonStatusProbe::activeSessionIds() {
    auto request = controlReply("/list", std::chrono::seconds(1));
    auto reply = co_await std::move(request);
    std::vector<std::string> ids;
    if (!reply || reply->status != 200)
        co_return ids;
    auto children = listChildren(reply->body);
    auto values = children ? childStrings(*children, "peltoSessionId") : std::nullopt;
    if (!values)
        co_return ids;
    // Children with an absent or empty id are dropped, so this list can be shorter than
    // activeSessionCount.
    for (auto& value : *values)
        if (value && !value->empty())
            ids.push_back(std::move(*value));
    co_return ids;
}

Async<std::set<std::string>> DaemonStatusProbe::claudeSessionIds() {
    auto request = controlReply("/list", std::chrono::seconds(1));
    auto reply = co_await std::move(request);
    if (!reply || reply->status != 200)
        co_return std::set<std::string>{};
    auto children = listChildren(reply->body);
    auto values = children ? childStrings(*children, "claudeSessionId") : std::nullopt;
    if (!values)
        co_return std::set<std::string>{};
    // Absent ids are passed along as empty entries, one per child, and the ownership rule picks
    // from them.
    co_return DaemonPromptOwnership::ownedClaudeSessionIds(*values);
}

bool DaemonStatusProbe::credentialFileIsNewerThanDaemonStart(const fs::path& credentialsURL) {
    auto state = readDecodedState(stateFileURL());
    if (!state)
        return false;
    std::error_code error;
    // The error-code form turns a missing credentials file into a plain "not newer" instead of an
    // exception.
    auto modified = fs::last_write_time(credentialsURL, error);
    if (error)
        return false;
    // A start time that is missing or unreadable says nothing about the daemon's credentials: it must
    // not make every start replace a healthy daemon.
    auto started = parseDaemonDate(state->startTime);
    if (!started)
        return false;
    // File times count on a clock of their own, so they are converted to system time before the
    // comparison. Equal times do not count as newer.
    auto modifiedAt = std::chrono::file_clock::to_sys(modified);
    return modifiedAt > *started;
}

// The order of the attempts does not affect the result: the first form needs a day-period, the
// second refuses one, and the third starts with a four-digit year and a dash.
std::optional<WallTime> DaemonStatusProbe::parseDaemonDate(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    if (auto date = parseTwelveHour(*text))
        return date;
    if (auto date = parseTwentyFourHour(*text))
        return date;
    return parseISO(*text);
}

// Reads the file again instead of trusting the caller's earlier copy, since another daemon may
// have written its own meanwhile. Called for 4242, it leaves a file that now names 4300 in place.
void DaemonStatusProbe::clearStaleStateFile(std::int32_t pid) const {
    std::optional<std::string> text;
    try {
        text = platform::Files::read(stateFileURL());
    } catch (const std::exception&) {
        // A state file that cannot be read is stale all the same: removed below.
    }
    bool remove = !text;
    if (text) {
        auto decoded = DaemonStateFile::decode(*text);
        // A file that cannot be decoded goes; one that decodes but holds no pid stays, as nothing
        // ties it to this process.
        remove = !decoded || (decoded->pid && *decoded->pid == pid);
    }
    if (remove) {
        std::error_code ignored;
        fs::remove(stateFileURL(), ignored);
    }
}

Async<void> DaemonStatusProbe::pause() {
    try {
        auto sleep = sleeper_->sleep(pollInterval);
        co_await std::move(sleep);
    } catch (const std::exception&) {
        // A cancelled pause does not shorten the wait it belongs to.
    }
}

// Ends at the deadline or at the exit, whichever comes first, and does not say which; the caller
// has to check the process again.
Async<void> DaemonStatusProbe::waitForExit(std::int32_t pid) {
    auto deadline = clock_->now() + std::chrono::duration_cast<WallTime::duration>(gracePeriod_);
    while (clock_->now() < deadline && isAlive_(pid))
        co_await pause();
}

Async<void> DaemonStatusProbe::terminateLocalDaemon() {
    // Cancelling the caller does not shorten a stop: its waits run to their deadline.
    bool previous = co_await asio::this_coro::throw_if_cancelled();
    // With this setting on, a co_await in a cancelled coroutine throws, which would break off the
    // stop halfway.
    co_await asio::this_coro::throw_if_cancelled(false);
    try {
        co_await terminateLocalDaemonBody();
    } catch (const std::exception&) {
        // The stop ends here either way; the next start finds and judges whatever is left running.
        daemonLog().error("stopping the local daemon failed");
    }
    // The setting belongs to the whole chain of awaiting coroutines, not to this one alone, so the
    // caller's value is put back.
    co_await asio::this_coro::throw_if_cancelled(previous);
}

Async<void> DaemonStatusProbe::terminateLocalDaemonBody() {
    auto state = readDecodedState(stateFileURL());
    if (!state)
        co_return;
    auto pid = state->validPid();
    if (!pid)
        co_return;
    const std::int32_t P = *pid;
    // With the process already gone there is nobody to ask, and only the file is left to clear up.
    if (!isAlive_(P)) {
        clearStaleStateFile(P);
        co_return;
    }
    // A pid can be reused by an unrelated process after the daemon exits, so being alive is not
    // enough: the control server has to answer before anything is stopped.
    auto confirm = controlReply("/status", std::nullopt);
    auto reply = co_await std::move(confirm);
    // A live process whose control server missed one answer keeps its state file: without it the
    // daemon could no longer be reached at all.
    if (!reply)
        co_return;
    if (reply->status == 401)
        co_return;
    // An answer other than 200 or 401, such as 404, does not confirm the daemon: its file is
    // cleared but the process is not signalled.
    if (reply->status != 200) {
        clearStaleStateFile(P);
        co_return;
    }
    // The file may have been rewritten while the request was pending. Going on only if it still
    // names the same pid keeps /stop from reaching a daemon that took over.
    auto again = readDecodedState(stateFileURL());
    if (!again || !again->pid || *again->pid != P)
        co_return;

    auto stop = controlReply("/stop", std::nullopt);
    // The reply is dropped: whether the process exits is what counts, and a daemon may go down
    // before it answers.
    co_await std::move(stop);
    // Counted from the end of the /stop request, so the time that request took comes on top of the
    // grace period.
    auto deadline = clock_->now() + std::chrono::duration_cast<WallTime::duration>(gracePeriod_);
    while (clock_->now() < deadline) {
        if (!isAlive_(P)) {
            clearStaleStateFile(P);
            co_return;
        }
        co_await pause();
    }
    clearStaleStateFile(P);
    // Asked once more because the process may have exited during the last pause; its pid should
    // not be killed without need.
    if (isAlive_(P)) {
        auto kill = terminator_(P);
        co_await std::move(kill);
    }
}

Async<DaemonLockAction> DaemonStatusProbe::recoverLockHolder(std::optional<DaemonLockRecovery> recovery) {
    bool previous = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    // Stays as built by default if the judgement throws, and is then what the caller gets.
    DaemonLockAction action;
    try {
        auto body = recoverLockHolderBody(std::move(recovery));
        action = co_await std::move(body);
    } catch (const std::exception&) {
        // No action is taken on the lock; the start goes on and meets the lock again if it holds.
        daemonLog().error("judging the daemon lock's holder failed");
    }
    co_await asio::this_coro::throw_if_cancelled(previous);
    co_return action;
}

Async<DaemonLockAction> DaemonStatusProbe::recoverLockHolderBody(std::optional<DaemonLockRecovery> recovery) {
    std::optional<std::string> text;
    try {
        text = platform::Files::read(lockFileURL());
    } catch (const std::exception&) {
        // A lock file that cannot be read names no holder; judged below by whether it exists.
    }
    std::error_code error;
    // Tested after the read so that a lock that is gone ends here, while one that exists but could
    // not be read goes on to the policy without text.
    if (!fs::exists(lockFileURL(), error))
        co_return DaemonLockAction::nothing();
    std::optional<std::int32_t> statePid;
    if (auto state = readDecodedState(stateFileURL()))
        statePid = state->validPid();

    // A policy handed in replaces all the defaults below, but the decision is still carried out
    // with the probe's own liveness check and terminator. It lives in this coroutine's frame, so
    // its callbacks outlast the awaited decision.
    DaemonLockRecovery policy;
    if (recovery) {
        policy = std::move(*recovery);
    } else {
        policy.isAlive = isAlive_;
        ProcessInfoReader reader = processInfo_;
        policy.processInfo = [reader](std::int32_t pid) -> Async<std::optional<DaemonLockFile::ProcessInfo>> {
            co_return reader(pid);
        };
        policy.responds = [this, statePid](std::int32_t pid) -> Async<bool> {
            // The control server is found through the state file, so it can speak only for the pid
            // named there. A lock held by 500 while the file names 400 counts as not responding,
            // without a request.
            if (!statePid || *statePid != pid)
                co_return false;
            auto request = controlReply("/status", std::nullopt);
            auto reply = co_await std::move(request);
            // A refused secret still proves that a server is alive behind the lock.
            co_return reply && (reply->status == 200 || reply->status == 401);
        };
        const platform::Clock* clock = clock_;
        policy.now = [clock] { return clock->now(); };
    }
    auto decision = policy.decide(text);
    DaemonLockAction action = co_await std::move(decision);
    switch (action.kind) {
    case DaemonLockAction::Kind::removeLock:
        // The error is ignored here: a lock that cannot be removed does not change the returned
        // decision.
        fs::remove(lockFileURL(), error);
        break;
    case DaemonLockAction::Kind::stopHolder:
        // SIGTERM gives the holder the grace period to shut down by itself; the terminator is
        // called only if it is still alive afterwards.
        if (action.pid > 0)
            ::kill(action.pid, SIGTERM);
        co_await waitForExit(action.pid);
        if (isAlive_(action.pid)) {
            auto kill = terminator_(action.pid);
            co_await std::move(kill);
        }
        // Comes last so that the lock file stays in place while its holder is still shutting down.
        fs::remove(lockFileURL(), error);
        break;
    case DaemonLockAction::Kind::leave:
    case DaemonLockAction::Kind::none:
        break;
    }
    // The decision is returned even where nothing was done, so the caller can tell a lock left in
    // place from no action.
    co_return action;
}

} // namespace zentrova::app
