/*
 * Writes log lines to standard error and files, reports timed intervals, and masks secrets in
 * text. A line is first tested against one atomic threshold, then formatted, then handed under a
 * mutex to each destination whose own level admits it. Intervals become debug lines through the
 * same logger and also reach an optional observer, which has a lock of its own. Writing does not
 * redact, so callers pass sensitive text through redact beforehand.
 */
#include "platform/Log.hpp"

#include "platform/text/Pattern.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace zentrova::platform {

namespace {

// These names appear in the lines and are also what the environment variable is matched against,
// so changing one changes both.
const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    return "info";
}

// The match is exact and in lower case: "DEBUG", an empty value or an unknown word gives notice,
// as an unset variable does.
LogLevel levelFromEnvironment() {
    const char* value = std::getenv("ZENTROVA_LOG_LEVEL");
    if (value == nullptr)
        return LogLevel::notice;
    std::string_view v(value);
    for (LogLevel level :
         {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault})
        if (v == levelName(level))
            return level;
    return LogLevel::notice;
}

struct FileSink {
    std::filesystem::path path;
    LogLevel level;
};

struct LogState {
    std::mutex mutex;
    // Must stay above lowestLevel, whose initializer reads it; members are initialized in the
    // order of declaration.
    LogLevel stderrLevel = levelFromEnvironment();
    std::vector<FileSink> sinks;
    /// The lowest level that any destination writes, readable without the lock.
    std::atomic<int> lowestLevel{static_cast<int>(stderrLevel)};

    // The caller holds the mutex. With standard error at notice (2) and a file at info (1) the
    // threshold is 1; once the file is removed it returns to 2. Each change to a level or to the
    // sinks must end here, or isEnabled keeps using the old threshold.
    void updateLowestLocked() {
        int lowest = static_cast<int>(stderrLevel);
        for (const auto& sink : sinks)
            lowest = std::min(lowest, static_cast<int>(sink.level));
        lowestLevel.store(lowest, std::memory_order_relaxed);
    }
};

// Built on first use, so loggers also work during the initialization of other statics.
LogState& state() {
    static LogState s;
    return s;
}

// The file is opened anew for each line, so one that was moved away is created again by the next
// line. O_APPEND puts each write at the current end even when another process appends too. The
// mode applies only on creation, and a failed open drops the line without a report.
void appendLine(const std::filesystem::path& path, const std::string& line) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
}

} // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem))
    , category_(std::move(category)) {}

bool Logger::isEnabled(LogLevel level) {
    // Relaxed order is enough, since the number guards no other data. A thread may briefly see the
    // old threshold after a change.
    return static_cast<int>(level) >= state().lowestLevel.load(std::memory_order_relaxed);
}

void Logger::write(LogLevel level, std::string_view message) const {
    if (!isEnabled(level))
        return;
    auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    // Formatting happens before the lock to keep the locked part short, so two threads' lines may
    // land slightly out of time order.
    std::string line = Log::formatLine(nowMs, level, subsystem_, category_, message) + "\n";
    auto& s = state();
    // Held across all destinations, so lines from different threads come in the same order in each
    // of them.
    std::lock_guard lock(s.mutex);
    if (level >= s.stderrLevel)
        std::fwrite(line.data(), 1, line.size(), stderr);
    for (const auto& sink : s.sinks)
        if (level >= sink.level)
            appendLine(sink.path, line);
}

void Log::setStderrLevel(LogLevel level) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.stderrLevel = level;
    s.updateLowestLocked();
}

// Paths are not compared with those already added: adding one twice writes its lines twice.
void Log::addFileSink(const std::filesystem::path& path, LogLevel level) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back({path, level});
    s.updateLowestLocked();
}

void Log::removeAllFileSinks() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.clear();
    s.updateLowestLocked();
}

std::string Log::formatLine(std::int64_t unixMs, LogLevel level, std::string_view subsystem,
                            std::string_view category, std::string_view message) {
    // Splits the time into whole seconds and a rest: 1700000000123 gives 1700000000 and ".123".
    // The stamp is in the local time zone.
    std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(unixMs % 1000));
    std::string line;
    // Stamp, milliseconds, punctuation and the longest level name come to 36 characters, so 48
    // beyond the three texts spares the line from growing again, even with the newline that write
    // adds.
    line.reserve(48 + subsystem.size() + category.size() + message.size());
    line += stamp;
    line += millis;
    line += " [";
    line += subsystem;
    line += ':';
    line += category;
    line += "] ";
    line += levelName(level);
    line += ": ";
    line += message;
    return line;
}

std::string Redaction::redact(std::string_view text) {
    // ICU's matcher, not the standard library's: it does not recurse per character, so a long line
    // cannot exhaust the stack. Never destroyed: lines are still written while statics are torn down.
    // Bearer credentials in headers or messages.
    static const text::Pattern& bearer = *new text::Pattern(R"((Bearer)\s+[A-Za-z0-9._~+/=-]+)", true);
    // "token": "…", "secret":"…", "accessToken": "…" and the like, in JSON text.
    static const text::Pattern& member = *new text::Pattern(
        R"re(("[A-Za-z0-9_.-]*(?:token|secret|password|key)[A-Za-z0-9_.-]*"\s*:\s*)"[^"\\]*+(?:\\.[^"\\]*+)*+")re",
        true);
    // A line the matcher could not search to its end may still hold a secret: it is withheld whole.
    auto out = bearer.replaceAllChecked(text, "$1 <redacted>");
    // Runs on the result of the first pass, and only if that pass finished. Group 1 holds the
    // name, the colon and the spacing but not the value's opening quote, so the replacement
    // supplies both quotes: "api_key": "abc" becomes "api_key": "<redacted>".
    if (out)
        out = member.replaceAllChecked(*out, "$1\"<redacted>\"");
    return out ? std::move(*out) : std::string(withheldLine);
}

namespace {

struct SignpostState {
    std::mutex mutex;
    std::shared_ptr<Signposter::Observer> observer;
    // Starts at 1, which leaves 0 to an Interval that was never begun.
    std::atomic<std::uint64_t> nextID{1};
};

SignpostState& signpostState() {
    static SignpostState state;
    return state;
}

} // namespace

Signposter::Signposter(std::string subsystem, std::string category)
    : logger_(std::move(subsystem), std::move(category)) {}

// The start time is taken before the begin record goes out, so the time spent logging and
// observing that record counts towards the interval.
Signposter::Interval Signposter::beginInterval(std::string_view name) const {
    Interval interval{std::string(name), signpostState().nextID.fetch_add(1),
                      std::chrono::steady_clock::now()};
    emit({Record::Phase::begin, logger_.subsystem(), logger_.category(), interval.name, interval.id, {}});
    return interval;
}

// Open intervals are not tracked: the caller's Interval carries everything needed, and ending it
// twice writes two end records. The steady clock keeps the length right when the system time is
// changed.
void Signposter::endInterval(const Interval& interval) const {
    const auto elapsed = std::chrono::steady_clock::now() - interval.began;
    emit({Record::Phase::end, logger_.subsystem(), logger_.category(), interval.name, interval.id,
          std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)});
}

void Signposter::setObserver(Observer observer) {
    auto& state = signpostState();
    std::lock_guard lock(state.mutex);
    // An empty function is stored as a null pointer, so emit has a single test to make. A thread
    // that has already copied the old observer may still call it after this returns.
    state.observer = observer ? std::make_shared<Observer>(std::move(observer)) : nullptr;
}

void Signposter::emit(const Record& record) const {
    // Spares building the text when no destination takes debug lines; the observer below gets the
    // record either way.
    if (Logger::isEnabled(LogLevel::debug)) {
        std::string line = (record.phase == Record::Phase::begin ? "begin " : "end ") + record.name + " #" +
                           std::to_string(record.id);
        if (record.phase == Record::Phase::end) {
            char elapsed[32];
            // The count is converted to fractional milliseconds: 12500000 ns prints as " 12.500
            // ms".
            std::snprintf(elapsed, sizeof elapsed, " %.3f ms",
                          std::chrono::duration<double, std::milli>(record.elapsed).count());
            line += elapsed;
        }
        logger_.debug(line);
    }
    std::shared_ptr<Observer> observer;
    {
        auto& state = signpostState();
        std::lock_guard lock(state.mutex);
        // Copying the pointer keeps the observer alive through the call once the lock is released.
        // The observer may therefore begin intervals or replace itself without blocking on this
        // mutex.
        observer = state.observer;
    }
    if (observer)
        (*observer)(record);
}

} // namespace zentrova::platform
