#include "kit/Diagnostics/PeltoDiagnostics.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPIError.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/Log.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Async.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <cctype>
#include <cmath>
#include <regex>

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
    const PeltoAPIError* apiError = nullptr;
    bool cancellation = false;
};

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

std::string replace(const std::string& text, const std::regex& pattern, const char* with) {
    return std::regex_replace(text, pattern, with);
}

/// The first `count` characters (code points) of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

std::string sanitisedHost(const platform::Url& url) {
    if (!url.hasHost())
        return "unknown";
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

} // namespace

PeltoDiagnostics::PeltoDiagnostics(std::optional<std::filesystem::path> fileURL)
    : fileURL_(fileURL ? *fileURL : defaultFile()) {
    try {
        auto text = platform::Files::read(fileURL_);
        auto parsed = text ? platform::json::parse(*text) : platform::Json();
        if (!parsed.is_array())
            parsed = platform::Json::array();
        std::vector<PeltoDiagnosticEvent> loaded;
        for (const auto& element : parsed)
            loaded.push_back(PeltoDiagnosticEvent::fromJSON(element));
        if (loaded.size() > capacity)
            loaded.erase(loaded.begin(), loaded.end() - static_cast<std::ptrdiff_t>(capacity));
        buffer_ = std::move(loaded);
    } catch (const std::exception&) {
        buffer_.clear(); // an unreadable file starts an empty ring; the next event replaces it
    }
    for (const auto& e : buffer_)
        encoded_.push_back(platform::json::writeCompact(e.toJSON(), platform::SlashEscaping::escaped));
    writer_ = std::thread([this] { writerLoop(); });
}

PeltoDiagnostics::~PeltoDiagnostics() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void PeltoDiagnostics::flush() {
    std::unique_lock lock(mutex_);
    auto target = generation_;
    ++flushWaiters_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return written_ >= target; });
    --flushWaiters_;
}

void PeltoDiagnostics::writerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || generation_ != written_; });
        if (generation_ == written_ && stopping_)
            return;
        // Let a burst settle so that it costs one write (a flush or the end cuts the wait short).
        changed_.wait_for(lock, writeDelay, [&] { return stopping_ || flushWaiters_ > 0; });
        auto generation = generation_;
        std::string text = "[";
        for (std::size_t i = 0; i < encoded_.size(); ++i) {
            if (i > 0)
                text += ',';
            text += encoded_[i];
        }
        text += ']';
        lock.unlock();
        try {
            platform::Files::writeAtomically(fileURL_, text);
        } catch (const std::exception& e) {
            diagnosticsLog().error(std::string("Unable to persist diagnostics: ") + e.what());
        }
        lock.lock();
        written_ = generation;
        changed_.notify_all();
    }
}

PeltoDiagnostics& PeltoDiagnostics::shared() {
    static PeltoDiagnostics instance(domain::FileLocationGuard::singletonFile("diagnostics.json"));
    return instance;
}

void PeltoDiagnostics::setServerURL(const std::optional<platform::Url>& url) {
    std::lock_guard lock(mutex_);
    currentServerURL_ = url;
}

std::optional<platform::Url> PeltoDiagnostics::serverURL() const {
    std::lock_guard lock(mutex_);
    return currentServerURL_;
}

std::vector<PeltoDiagnosticEvent> PeltoDiagnostics::events() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

void PeltoDiagnostics::clear() {
    std::lock_guard lock(mutex_);
    buffer_.clear();
    encoded_.clear();
    schedulePersistLocked();
}

PeltoDiagnosticEvent PeltoDiagnostics::record(PeltoDiagnosticEvent event) {
    if (event.path)
        event.path = redactedReason(*event.path);
    if (event.rawReason)
        event.rawReason = redactedReason(*event.rawReason);
    auto text = platform::json::writeCompact(event.toJSON(), platform::SlashEscaping::escaped);
    {
        std::lock_guard lock(mutex_);
        buffer_.push_back(event);
        encoded_.push_back(std::move(text));
        if (buffer_.size() > capacity) {
            auto excess = static_cast<std::ptrdiff_t>(buffer_.size() - capacity);
            buffer_.erase(buffer_.begin(), buffer_.begin() + excess);
            encoded_.erase(encoded_.begin(), encoded_.begin() + excess);
        }
        schedulePersistLocked();
    }
    diagnosticsLog().info(event.formatted());
    return event;
}

void PeltoDiagnostics::schedulePersistLocked() {
    ++generation_;
    changed_.notify_all();
}

void PeltoDiagnostics::recordHTTP(std::string_view method, const platform::Url& url,
                                  std::optional<int> statusCode, const std::exception_ptr& error,
                                  double durationSeconds) {
    auto event = PeltoDiagnosticEvent::make("http");
    event.method = std::string(method);
    event.path = redactedPath(url);
    event.statusCode = statusCode;
    if (error) {
        inspect(error, [&](const ErrorFacts& facts) {
            if (facts.urlCode) {
                event.errorCode = facts.urlCode;
                event.errorDomain = std::string(platform::URLError::domain);
            }
            event.rawReason = redactedReason(facts.description);
        });
    }
    event.durationMilliseconds = static_cast<std::int64_t>(std::llround(durationSeconds * 1000.0));
    record(std::move(event));
}

void PeltoDiagnostics::recordPairing(std::string_view step, const std::exception_ptr& error) {
    auto event = PeltoDiagnosticEvent::make("pairing." + std::string(step));
    if (error) {
        inspect(error, [&](const ErrorFacts& facts) {
            if (facts.urlCode) {
                event.errorCode = facts.urlCode;
                event.errorDomain = std::string(platform::URLError::domain);
            }
            event.rawReason = redactedReason(facts.description);
        });
    }
    record(std::move(event));
}

void PeltoDiagnostics::recordAttachment(std::string_view stage, std::string_view method,
                                        const platform::Url& url, std::string_view route,
                                        std::optional<int> status, const std::exception_ptr& error,
                                        double elapsedSeconds, std::optional<std::int64_t> bytes) {
    auto event = PeltoDiagnosticEvent::make("attachment." + std::string(stage));
    event.method = std::string(method);
    event.path = std::string(route);
    event.statusCode = status;
    if (error) {
        inspect(error, [&](const ErrorFacts& facts) {
            if (facts.urlCode)
                event.errorCode = facts.urlCode;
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
    if (event.errorCode)
        event.errorDomain = std::string(platform::URLError::domain);
    event.host = sanitisedHost(url);
    event.bytes = bytes;
    event.durationMilliseconds = static_cast<std::int64_t>(std::max(0.0, elapsedSeconds) * 1000.0);
    record(std::move(event));
}

void PeltoDiagnostics::recordRealtime(std::string_view name, const std::optional<std::string>& reason) {
    auto event = PeltoDiagnosticEvent::make("realtime." + std::string(name));
    if (reason)
        event.rawReason = redactedReason(*reason);
    record(std::move(event));
}

void PeltoDiagnostics::recordTerminalTick(std::int64_t milliseconds, std::int64_t calls,
                                          std::int64_t slowestCallMilliseconds,
                                          std::int64_t rollingMaxMilliseconds) {
    auto event = PeltoDiagnosticEvent::make("terminal.tick");
    event.durationMilliseconds = milliseconds;
    event.rawReason = "calls=" + std::to_string(calls) +
                      " slowestCallMs=" + std::to_string(slowestCallMilliseconds) +
                      " rollingMaxMs=" + std::to_string(rollingMaxMilliseconds);
    record(std::move(event));
}

void PeltoDiagnostics::recordTerminalBanner(std::optional<double> statusAgeSeconds, double waitedSeconds) {
    auto event = PeltoDiagnosticEvent::make("terminal.banner");
    std::string age =
        statusAgeSeconds ? std::to_string(static_cast<std::int64_t>(*statusAgeSeconds)) : "none";
    event.rawReason =
        "statusAgeS=" + age + " waitedS=" + std::to_string(static_cast<std::int64_t>(waitedSeconds));
    record(std::move(event));
}

std::string PeltoDiagnostics::redactedPath(const platform::Url& url) {
    static const std::regex uuid(
        "/[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    static const std::regex hexRun("/[0-9a-fA-F]{16,}");
    std::string path = replace(url.path, uuid, "/<id>");
    return replace(path, hexRun, "/<id>");
}

std::string PeltoDiagnostics::redactedReason(std::string_view text) {
    static const std::regex query(R"(\?[^\s"'<>]*)");
    static const std::regex bearer(R"(Bearer\s+[^\s,]+)");
    static const std::regex named(
        R"((x-amz-[a-z-]*|signature|sig|credential|policy|authorization)[=:]\s*[^&\s,"']+)",
        std::regex::icase);
    static const std::regex assigned(R"((token|secret|key)=([^&\s]+))", std::regex::icase);
    static const std::regex member(
        R"re(("[A-Za-z0-9_.-]*(?:token|secret)[A-Za-z0-9_.-]*"\s*:\s*)"(?:[^"\\]|\\.)*")re",
        std::regex::icase);
    std::string out(text);
    out = replace(out, query, "?<redacted>");
    out = replace(out, bearer, "Bearer <redacted>");
    out = replace(out, named, "$1=<redacted>");
    out = replace(out, assigned, "$1=<redacted>");
    out = replace(out, member, "$1\"<redacted>\"");
    return firstCharacters(out, 500);
}

} // namespace zentrova::kit
