/*
 * Builds, sends and retries the relay client's HTTP requests and sorts their failures. perform is
 * the path a request takes: it forms the URL, gets the token, picks a session, then runs fetchOnce
 * directly for a write, or attempts through the shared coalescer for a GET. fetchOnce makes one
 * transfer, records it in process-wide statistics and maps the outcome; attempts repeats it with
 * growing waits. When a request has finally failed, perform decides whether the sign-in ends and
 * who is told. The texts "device_revoked" and "Account deleted" carry that decision from fetchOnce
 * to perform, so both places must agree on them.
 */
#include "kit/API/PeltoAPI.hpp"

#include "kit/API/AttachmentUploadContext.hpp"
#include "kit/API/NetworkCounters.hpp"
#include "kit/API/RequestCoalescer.hpp"
#include "kit/Credentials/AccountDeletionConfirmation.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/Wire/PeltoTransferStats.hpp"
#include "platform/Json.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <array>
#include <cmath>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

namespace asio = boost::asio;
using platform::Async;
using platform::HttpHeaders;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpSession;
using platform::URLError;

namespace {

// Spelled out as ASCII ranges, so the locale plays no part and each byte from 0x80 up counts as
// reserved.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isCancelled(const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
}

/// The relay's error body {"error": optional text}; nothing when the body is not that shape.
std::optional<std::optional<std::string>> serverErrorBody(std::string_view body) {
    auto parsed = platform::json::tryParse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    auto it = parsed->find("error");
    // An object without error text gives a present outer value with an empty inner one, while a
    // body of another shape gives no outer value.
    if (it == parsed->end() || it->is_null())
        return std::optional<std::string>{};
    if (!it->is_string())
        return std::nullopt;
    return std::optional<std::string>{it->get<std::string>()};
}

std::mutex& failFastMutex() {
    static std::mutex mutex;
    return mutex;
}

using FailFastCache =
    std::map<const HttpSession*, std::pair<std::shared_ptr<HttpSession>, std::shared_ptr<HttpSession>>>;
// The key is the source's address, and the value pairs the source with its fail-fast copy. Holding
// the source keeps that address from being reused by another session. Entries are not removed, so
// a cached session lives as long as the process.
FailFastCache& failFastCache() {
    static FailFastCache cache;
    return cache;
}

} // namespace

// Construction and process-wide pieces

PeltoAPI::PeltoAPI(const Credentials& c, std::shared_ptr<HttpSession> s, std::shared_ptr<platform::Sleeper> w,
                   PeltoAPILogger l)
    : credentials(c)
    , serverURL(c.serverURL)
    , session(std::move(s))
    , logger(std::move(l))
    , sleeper(std::move(w)) {
    finishConstruction();
}

// The argument a must not be null. Members initialize in the order the class declares them, so
// serverURL has to stay ahead of authSession, whose initializer moves a away.
PeltoAPI::PeltoAPI(std::shared_ptr<AuthSession> a, std::shared_ptr<HttpSession> s,
                   std::shared_ptr<platform::Sleeper> w, PeltoAPILogger l)
    : serverURL(a->credentials().serverURL)
    , authSession(std::move(a))
    , session(std::move(s))
    , logger(std::move(l))
    , sleeper(std::move(w)) {
    finishConstruction();
}

PeltoAPI::PeltoAPI(platform::Url url, TokenProvider provider, std::shared_ptr<HttpSession> s,
                   std::shared_ptr<platform::Sleeper> w, PeltoAPILogger l)
    : serverURL(std::move(url))
    , tokenProvider(std::move(provider))
    , session(std::move(s))
    , logger(std::move(l))
    , sleeper(std::move(w)) {
    finishConstruction();
}

// Runs in the body of each constructor, once session and sleeper are in place, and throws rather
// than leave a client that cannot send or wait.
void PeltoAPI::finishConstruction() {
    if (!session)
        throw std::invalid_argument("a relay client needs an HTTP session");
    if (!sleeper)
        throw std::invalid_argument("a relay client needs a sleeper");
    // Has to follow the null checks, because the copy is made through the source.
    failFastSession = failFastCopy(session);
    // Only a client on the default session gets the separate bulk session. A session passed in by
    // the caller carries bulk reads too, so such a caller sees them all on the session it gave.
    bulkSession = session == defaultSession() ? defaultBulkSession() : session;
}

// Each call returns the same object, which finishConstruction relies on when it compares a
// client's session with this one.
std::shared_ptr<HttpSession> PeltoAPI::defaultSession() {
    static const std::shared_ptr<HttpSession> instance = std::make_shared<platform::SystemHttpSession>(
        platform::HttpSessionConfiguration{std::chrono::seconds(20), true, 6});
    return instance;
}

std::shared_ptr<HttpSession> PeltoAPI::defaultBulkSession() {
    static const std::shared_ptr<HttpSession> instance = std::make_shared<platform::SystemHttpSession>(
        platform::HttpSessionConfiguration{std::chrono::seconds(30), true, 2});
    return instance;
}

// The lock is held while the copy is made, so two clients built at once on the same session end up
// with the same copy.
std::shared_ptr<HttpSession> PeltoAPI::failFastCopy(const std::shared_ptr<HttpSession>& source) {
    std::lock_guard lock(failFastMutex());
    auto& cache = failFastCache();
    if (auto it = cache.find(source.get()); it != cache.end() && it->second.first == source)
        return it->second.second;
    auto configuration = source->configuration();
    // The one setting that differs from the source's configuration.
    configuration.waitsForConnectivity = false;
    auto copy = source->makeCopy(configuration);
    // A session that gives no copy serves as its own fail-fast session. That result is not cached,
    // so the next client asks again.
    if (!copy)
        return source;
    cache[source.get()] = {source, copy};
    return copy;
}

std::shared_ptr<RequestCoalescer> PeltoAPI::coalescer() {
    return RequestCoalescer::shared();
}

UpdateRequiredLatch& PeltoAPI::updateRequiredLatch() {
    static UpdateRequiredLatch latch;
    return latch;
}

std::function<std::uint64_t()> PeltoAPI::defaultJitterSource() {
    return [] {
        // Each thread has its own engine, seeded once from the secure source, so drawing a number
        // needs no lock.
        thread_local std::mt19937_64 engine = [] {
            std::uint64_t seed = 0;
            platform::SecureRandom::fill(&seed, sizeof seed);
            return std::mt19937_64(seed);
        }();
        // Both ends are included, so 2^53 itself can be drawn; attempts turns it into the largest
        // factor, 1.25.
        std::uniform_int_distribution<std::uint64_t> distribution(0, std::uint64_t(1) << 53);
        return distribution(engine);
    };
}

// URLs and bodies

namespace {

/// Appends `text` percent-encoded (all but the unreserved characters) to `out`.
void appendPercentEncoded(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::size_t i = 0;
    while (i < text.size()) {
        // A run of unreserved bytes goes over in one piece.
        std::size_t run = i;
        while (run < text.size() && isUnreserved(static_cast<unsigned char>(text[run])))
            ++run;
        out.append(text, i, run - i);
        if (run == text.size())
            break;
        const auto c = static_cast<unsigned char>(text[run]);
        // The high four bits pick the first digit and the low four the second: a space, 0x20,
        // becomes "%20", and a two-byte character such as C3 A9 becomes "%C3%A9".
        const char escape[3] = {'%', hex[c >> 4], hex[c & 0x0F]};
        out.append(escape, 3);
        i = run + 1;
    }
}

} // namespace

std::string PeltoAPI::percentEncoded(std::string_view text) {
    std::string out;
    // A lower bound only, exact when nothing needs escaping; each escaped byte adds two more.
    out.reserve(text.size());
    appendPercentEncoded(out, text);
    return out;
}

std::string PeltoAPI::encodedPathSegment(std::string_view id) {
    // Dots are unreserved, so encoding would leave "." and ".." as they are, and an empty id would
    // leave an empty segment. A slash inside an id needs no refusal, since it becomes "%2F".
    if (id.empty() || id == "." || id == "..")
        throw PeltoAPIError(PeltoAPIError::Code::invalidURL);
    return percentEncoded(id);
}

// Joins path to the base's path with exactly one slash between them: "/api/" and "/v1/kv" give
// "/api/v1/kv". With encodePath, slashes in path separate segments and the rest is encoded;
// without it the path is taken as written and checked by parsing the result.
platform::Url PeltoAPI::url(const platform::Url& base, std::string_view path, bool encodePath,
                            const std::vector<QueryItem>& query) {
    if (base.scheme.empty())
        throw PeltoAPIError(PeltoAPIError::Code::invalidURL);
    // A base path of "/" counts as empty, otherwise the join below would start with two slashes.
    std::string_view basePath = base.path == "/" ? std::string_view() : std::string_view(base.path);
    if (!basePath.empty() && basePath.back() == '/')
        basePath.remove_suffix(1);
    // One leading "/" of the path joins it to the base's.
    std::string_view rest = path;
    if (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);

    platform::Url result = base;
    std::string& newPath = result.path;
    newPath.clear();
    newPath.reserve(basePath.size() + 1 + rest.size());
    newPath.append(basePath).append("/");
    if (encodePath) {
        // Working segment by segment keeps the slashes out of the encoding: "a b/c" becomes
        // "a%20b/c". An empty path still makes one pass with an empty piece, which leaves the path
        // ending in "/".
        for (bool first = true;; first = false) {
            auto slash = rest.find('/');
            auto piece = rest.substr(0, slash);
            // A dot segment would let a value walk to another route.
            if (piece == "." || piece == "..")
                throw PeltoAPIError(PeltoAPIError::Code::invalidURL);
            if (!first)
                newPath += '/';
            appendPercentEncoded(newPath, piece);
            if (slash == std::string_view::npos)
                break;
            rest.remove_prefix(slash + 1);
        }
    } else {
        newPath.append(rest);
    }
    // Items replace the base's query as a whole. With no items, the query copied from the base
    // stays.
    if (!query.empty()) {
        std::string& text = result.query;
        text.clear();
        for (const auto& item : query) {
            if (!text.empty())
                text += '&';
            appendPercentEncoded(text, item.name);
            text += '=';
            // An item without a value still gets its "=", so it reads the same as one with an
            // empty value.
            if (item.value)
                appendPercentEncoded(text, *item.value);
        }
    }
    // A path and query of our own encoding add only unreserved characters, escapes, "/", "=" and "&"
    // to a URL that parsed, so reading the text back could fail only on its length; a path given
    // already encoded is read back whole.
    constexpr std::size_t longestURL = 8'000'000; // what the URL parser takes
    // The extra 32 leaves room for the separators that the sizes do not count.
    const std::size_t length = result.scheme.size() + result.user.size() + result.password.size() +
                               result.host.size() + result.path.size() + result.query.size() +
                               result.fragment.size() + 32;
    // The parsed copy only proves that the text is a URL; the result returned is the one assembled
    // above.
    if (!encodePath || length >= longestURL) {
        auto formed = platform::Url::parse(result.string());
        if (!formed)
            throw PeltoAPIError(PeltoAPIError::Code::invalidURL);
    }
    return result;
}

std::string PeltoAPI::encodeBody(const platform::OrderedJson& body) {
    return platform::json::writeCompact(body, platform::SlashEscaping::plain);
}

std::optional<std::string> PeltoAPI::errorBodyText(std::string_view body) {
    // The limit is 500 bytes, not characters, so the cut can fall inside a character.
    auto cut = body.substr(0, 500);
    if (cut.size() == 500 && body.size() > 500) {
        // Step back over a character that the cut split in two.
        std::size_t end = cut.size();
        std::size_t back = 0;
        // A UTF-8 character has at most three continuation bytes, so no more than three are
        // stepped over to reach its lead byte.
        while (back < 3 && end > 0 && (static_cast<unsigned char>(cut[end - 1]) & 0xC0) == 0x80) {
            --end;
            ++back;
        }
        if (end > 0) {
            auto lead = static_cast<unsigned char>(cut[end - 1]);
            // The lead byte tells how long the character should be. If "€" (E2 82 AC) starts at
            // index 498, the cut keeps E2 82: back is 1 and length is 3.
            std::size_t length = (lead >> 5) == 0x6    ? 2
                                 : (lead >> 4) == 0xE  ? 3
                                 : (lead >> 3) == 0x1E ? 4
                                                       : 1;
            // A character that is whole has length equal to back + 1 and stays. In the example 3
            // exceeds 2, so the text ends before index 498.
            if (length > back + 1)
                cut = cut.substr(0, end - 1);
        }
    }
    // Without the step back above, a valid body could fail this test merely because of the cut.
    if (!platform::text::isValidUTF8(cut))
        return std::nullopt;
    return std::string(cut);
}

namespace {

/// The reading of one Date header; answers in a burst carry the same one.
struct ServerDateReading {
    std::string header;
    // Empty when the header could not be read. That outcome is kept too, so a repeated unreadable
    // header is not parsed again.
    std::optional<PeltoAPI::WallTime> value;
};

/// The Date header text read as "EEE, dd MMM yyyy HH:mm:ss zzz" (en_US_POSIX, zone at offset 0).
std::optional<PeltoAPI::WallTime> parseServerDate(const std::string& text) {
    const std::string* header = &text;
    static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char day[4] = {};
    char month[4] = {};
    char zone[16] = {};
    int dd = 0, yyyy = 0, hh = 0, mm = 0, ss = 0, consumed = 0;
    // The widths leave room for the terminating zero in each buffer. %n is not counted among the 8
    // conversions; it gives the length read, which must be the whole header, so trailing text is
    // refused.
    if (std::sscanf(header->c_str(), "%3s, %d %3s %d %d:%d:%d %15s%n", day, &dd, month, &yyyy, &hh, &mm, &ss,
                    zone, &consumed) != 8 ||
        static_cast<std::size_t>(consumed) != header->size())
        return std::nullopt;
    // The weekday must be a known English name, but it is not compared with the date.
    std::string dayText(day);
    if (dayText.size() != 3 ||
        std::find_if(days.begin(), days.end(), [&](const char* d) { return dayText == d; }) == days.end())
        return std::nullopt;
    // sscanf skips leading blanks, so this check is what refuses a header that starts with a
    // space.
    if (header->size() < 5 || (*header)[3] != ',')
        return std::nullopt;
    auto monthIt = std::find_if(months.begin(), months.end(),
                                [&](const char* m) { return std::string_view(month) == m; });
    if (monthIt == months.end())
        return std::nullopt;
    std::string zoneText(zone);
    long offsetSeconds = 0;
    // Besides the two plain names, only "GMT" followed by a signed offset is read: "GMT+5:30"
    // gives 5 * 3600 + 30 * 60 = 19800 seconds. The minutes may be left out.
    if (zoneText != "GMT" && zoneText != "UTC") {
        if (!zoneText.starts_with("GMT") || zoneText.size() < 5)
            return std::nullopt;
        int sign = zoneText[3] == '+' ? 1 : zoneText[3] == '-' ? -1 : 0;
        int oh = 0, om = 0;
        if (sign == 0 || std::sscanf(zoneText.c_str() + 4, "%d:%d", &oh, &om) < 1)
            return std::nullopt;
        offsetSeconds = sign * (oh * 3600L + om * 60L);
    }
    // A second of 60 is let through for leap seconds, and timegm carries it into the next minute.
    if (dd < 1 || dd > 31 || hh > 23 || mm > 59 || ss > 60 || yyyy < 1970)
        return std::nullopt;
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so November is 10, its index in the table.
    tm.tm_year = yyyy - 1900;
    tm.tm_mon = static_cast<int>(monthIt - months.begin());
    tm.tm_mday = dd;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    // timegm reads the fields as UTC, where mktime would apply the local zone. Subtracting the
    // offset turns zone time into UTC: 12:00 at GMT+2 is 10:00.
    auto seconds = timegm(&tm) - offsetSeconds;
    return std::chrono::system_clock::from_time_t(seconds);
}

} // namespace

std::optional<PeltoAPI::WallTime> PeltoAPI::serverDate(const HttpResponse& response) {
    auto header = response.headers.find("Date");
    if (!header)
        return std::nullopt;
    // The header has a resolution of one second, so most answers repeat the last one read here.
    thread_local std::optional<ServerDateReading> last;
    // The cache belongs to the thread, so it needs no lock, and the comparison is on the exact
    // header text.
    if (last && last->header == *header)
        return last->value;
    std::string text(*header);
    auto value = parseServerDate(text);
    // Comes after the parse because the text is moved into the cache here.
    last = ServerDateReading{std::move(text), value};
    return value;
}

// Attempts

namespace {

/// The answer of a transfer raced against its deadline; a time-out when the deadline came first (the
/// URL's text is built only then).
HttpResponse answeredWithin(std::optional<HttpResponse> answer, const platform::Url& url) {
    if (!answer)
        throw URLError(URLError::Code::timedOut, "the deadline passed", url.string());
    return std::move(*answer);
}

} // namespace

Async<HttpResponse> PeltoAPI::data(HttpRequest request, std::shared_ptr<HttpSession> session,
                                   std::chrono::milliseconds deadline, platform::Sleeper& sleeper) {
    // Copied before the request is moved away, because the time-out error names the URL.
    const platform::Url url = request.url;
    co_return answeredWithin(co_await session->dataWithin(std::move(request), deadline, sleeper), url);
}

// Makes one attempt and either returns a 2xx answer or throws. The shared pointers are held for
// the whole attempt, but sleeper is a plain reference, so the caller has to keep it alive until
// this finishes.
Async<FetchedResponse> PeltoAPI::fetchOnce(std::shared_ptr<const HttpRequest> request,
                                           std::shared_ptr<HttpSession> session,
                                           std::optional<std::chrono::milliseconds> deadline,
                                           platform::Sleeper& sleeper, bool attachmentSubmitting) {
    auto started = std::chrono::steady_clock::now();
    // The session reads the request in place and leaves it as it was: the attempt names it from
    // there, and a refusal that names the device reads its credentials there.
    const std::string_view method = request->method.empty() ? std::string_view("GET") : request->method;
    const platform::Url& url = request->url;
    auto& diagnostics = PeltoDiagnostics::shared();
    const auto requestBytes = static_cast<std::int64_t>(request->body ? request->body->size() : 0);
    // Each way out of this function calls it once: transfer failure, unusable status, success and
    // refusal. It does nothing for requests outside an attachment submission.
    auto attachmentRecord = [&](std::optional<int> status, const std::exception_ptr& error) {
        if (attachmentSubmitting)
            diagnostics.recordAttachment("submit", method, url, "/v1/kv/:key", status, error,
                                         std::chrono::steady_clock::now() - started, requestBytes);
    };

    std::optional<HttpResponse> answer;
    std::exception_ptr thrown;
    try {
        // One send, racing the deadline when there is one.
        answer = co_await session->send(request, deadline, sleeper);
        // Thrown inside the try, so a missed deadline is recorded and mapped like other transfer
        // failures and reaches the caller as a network error with the timedOut code.
        if (!answer)
            throw URLError(URLError::Code::timedOut, "the deadline passed", url.string());
    } catch (...) {
        thrown = std::current_exception();
    }

    if (thrown) {
        diagnostics.recordHTTP(method, url, std::nullopt, thrown, std::chrono::steady_clock::now() - started);
        attachmentRecord(std::nullopt, thrown);
        // Tested before the mapping below, so a cancelled request is counted as cancelled and does
        // not surface as a network error.
        if (platform::isCancellation(thrown)) {
            PeltoTransferStats::shared().addCancelled();
            throw platform::CancellationError();
        }
        try {
            std::rethrow_exception(thrown);
        } catch (const URLError& e) {
            // A cancellation that the session reports as its own error is counted the same way but
            // leaves as the URLError it was.
            if (e.code == URLError::Code::cancelled) {
                PeltoTransferStats::shared().addCancelled();
                throw;
            }
            throw PeltoAPIError::network(e.rawCode());
        } catch (...) {
            throw PeltoAPIError::network(static_cast<int>(URLError::Code::unknown));
        }
    }

    HttpResponse& response = *answer;
    // HTTP statuses start at 100, so a lower number means there was no usable answer. It is
    // recorded as a failure without a status and left out of the transfer counts.
    if (response.status < 100) {
        auto failure = std::make_exception_ptr(PeltoAPIError(PeltoAPIError::Code::invalidResponse));
        diagnostics.recordHTTP(method, url, std::nullopt, failure,
                               std::chrono::steady_clock::now() - started);
        attachmentRecord(std::nullopt, failure);
        std::rethrow_exception(failure);
    }

    // Refusals are counted as well as successes. The body's size has to be read before the body is
    // moved into the result below.
    PeltoTransferStats::shared().addAnswer(static_cast<std::int64_t>(response.body.size()));
    NetworkCounters::shared().record(method, url, response.status,
                                     static_cast<std::int64_t>(response.body.size()));
    diagnostics.recordHTTP(method, url, response.status, nullptr, std::chrono::steady_clock::now() - started);

    if (response.status >= 200 && response.status <= 299) {
        // Only the body is moved out, so serverDate can still read the headers.
        FetchedResponse fetched{std::move(response.body), response.status, serverDate(response)};
        attachmentRecord(fetched.status, nullptr);
        co_return fetched;
    }

    std::exception_ptr failure;
    // Asked before the status is looked at. When it answers true, the failure becomes a 401 with a
    // fixed text, whatever the status was, and perform recognises it by that text.
    if (DeviceRevocation::report(response.status, response.body, *request, std::nullopt)) {
        failure = std::make_exception_ptr(PeltoAPIError::http(401, std::string("device_revoked")));
    } else {
        auto errorBody = serverErrorBody(response.body);
        // Folds the two kinds of "no text" into one, so a body of another shape and an object
        // without error text are treated alike below.
        std::optional<std::string> errorText = errorBody ? *errorBody : std::nullopt;
        // Only the account-deletion text survives a 401. Other texts are dropped, and perform sees
        // plain unauthorized.
        if (response.status == 401) {
            if (errorText == "Account deleted")
                failure = std::make_exception_ptr(PeltoAPIError::http(401, errorText));
            else
                failure = std::make_exception_ptr(PeltoAPIError(PeltoAPIError::Code::unauthorized));
        } else if (errorText) {
            failure = std::make_exception_ptr(PeltoAPIError::http(response.status, errorText));
        } else {
            // With no error text the start of the raw body stands in, so a 502 with an HTML page
            // carries up to 500 bytes of that page.
            auto text = errorBodyText(response.body);
            failure = std::make_exception_ptr(
                PeltoAPIError::http(response.status, text ? *text : std::string("<non-utf8 body>")));
        }
    }
    // The error argument stays null because the server did answer; the status tells the outcome.
    attachmentRecord(response.status, nullptr);
    std::rethrow_exception(failure);
}

// Repeats fetchOnce until it succeeds, fails in a way that is not retryable, or uses up its
// attempts. The deadline applies to each attempt on its own, not to the series. The sleeper is
// held by shared pointer here, which keeps the reference passed to fetchOnce valid.
Async<FetchedResponse> PeltoAPI::attempts(std::shared_ptr<const HttpRequest> request,
                                          std::shared_ptr<HttpSession> session, int maxAttempts,
                                          std::chrono::milliseconds deadline,
                                          std::shared_ptr<platform::Sleeper> sleeper,
                                          std::function<std::uint64_t()> jitterSource,
                                          bool attachmentSubmitting) {
    // Zero and negative counts still send once.
    const int allowed = maxAttempts < 2 ? 1 : maxAttempts;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            // Every attempt sends the same request: the session leaves it as it was.
            co_return co_await fetchOnce(request, session, deadline, *sleeper, attachmentSubmitting);
        } catch (...) {
            // Kept for use after the handler, because C++ does not allow co_await inside a catch
            // block and the wait comes below.
            failure = std::current_exception();
        }
        // Checked before the wait, so the last failure is thrown at once.
        if (attempt >= allowed || !PeltoRequestProfile::isRetryable(failure))
            std::rethrow_exception(failure);
        PeltoTransferStats::shared().addRetry();
        constexpr double top = static_cast<double>(std::uint64_t(1) << 53);
        // Capped at 2^53, which a double holds exactly, so a jitter source with larger numbers
        // cannot push the factor past 1.25. Without a source r is 0 and the factor 1.
        auto r = jitterSource ? std::min<std::uint64_t>(jitterSource(), std::uint64_t(1) << 53) : 0;
        double jitter = r == (std::uint64_t(1) << 53) ? 1.25 : 1.0 + 0.25 * static_cast<double>(r) / top;
        // The base waits triple: 0.4, 1.2, then 3.6 seconds. With the largest jitter they are 0.5,
        // 1.5 and 4.5.
        double wait = 0.4 * std::pow(3.0, attempt - 1) * jitter;
        auto nanoseconds = std::chrono::nanoseconds(static_cast<std::int64_t>(wait * 1e9));
        co_await sleeper->sleep(nanoseconds);
    }
}

// The pipeline

Async<FetchedResponse> PeltoAPI::send(std::string method, std::string path, std::vector<QueryItem> query,
                                      std::optional<std::string> body, bool preEncodedPath,
                                      bool failFast) const {
    // Awaiting here, rather than handing the coroutine on, keeps method, path and query alive in
    // this frame, since perform takes them by reference.
    co_return co_await perform(method, path, query, std::move(body), preEncodedPath, failFast);
}

// Carries one request from arguments to answer. The client must stay alive until it finishes,
// because members are read after the suspensions.
Async<FetchedResponse> PeltoAPI::perform(const std::string& method, const std::string& path,
                                         const std::vector<QueryItem>& query, std::optional<std::string> body,
                                         bool preEncodedPath, bool failFast) const {
    // Read before the first suspension: it belongs to the calling task.
    const bool attachmentSubmitting = AttachmentUploadContext::submitting();
    // Stops a task that is already cancelled before it asks for a token or clears the coalescer.
    if (isCancelled(co_await asio::this_coro::cancellation_state))
        throw platform::CancellationError();

    // Made once and shared, never changed after it is sent: every attempt sends it as it is.
    auto request = std::make_shared<HttpRequest>(url(serverURL, path, !preEncodedPath, query), method);
    // Holds for writes; a GET replaces it below with its profile's idle timeout.
    request->timeoutInterval = std::chrono::seconds(60);

    std::string token;
    // The sources are tried in this order, and the token found is used for all attempts of the
    // request. An invalidated session is refused here without a transfer.
    if (authSession) {
        if (authSession->isInvalidated())
            throw PeltoAPIError(PeltoAPIError::Code::unauthorized);
        token = authSession->token();
    } else if (tokenProvider) {
        token = co_await tokenProvider();
    } else if (credentials) {
        token = credentials->token;
    } else {
        throw PeltoAPIError(PeltoAPIError::Code::invalidURL);
    }

    // A fresh request: each field is added, none replaces another.
    request->headers.reserve(4);
    request->headers.add("X-Pelto-Client", std::string(clientHeader));
    request->headers.add(std::string(clientEpochHeader), std::to_string(clientEpoch));
    if (body) {
        request->headers.add("Content-Type", "application/json");
        request->body = std::move(body);
    }
    request->headers.add("Authorization", "Bearer " + token);

    bool fast = failFast;
    std::optional<PeltoRequestProfile> profile;
    if (method == "GET") {
        // An inbox lookup fails fast even when the caller did not ask for it.
        fast = failFast || PeltoRequestProfile::isInboxLookup(path, query);
        profile = PeltoRequestProfile::forGET(path, query);
        request->timeoutInterval = profile->idleTimeout;
    } else {
        // No read issued after this write may join a fetch that began before it.
        coalescer()->removeAll();
    }

    // Failing fast wins over bulk, so a bulk read that is also fast, or part of an attachment
    // submission, goes over the fail-fast session.
    const std::shared_ptr<HttpSession>& chosen = fast || attachmentSubmitting ? failFastSession
                                                 : profile && profile->bulk   ? bulkSession
                                                                              : session;

    // The send: one attempt without a profile (any method but GET), else the profile's attempts as a
    // fetch that identical reads in flight share.
    FetchedResponse fetched;
    std::exception_ptr failure;
    try {
        if (!profile) {
            // Left empty for other writes, which then run without a deadline of their own.
            std::optional<std::chrono::milliseconds> deadline;
            // Tested first, so a fast write to this exact path gets 6 seconds even during an
            // attachment submission. A longer path such as "/v1/kv/x" does not match.
            if (fast && path == "/v1/kv")
                deadline = std::chrono::seconds(6);
            else if (path.ends_with("/attachments/request-upload") || attachmentSubmitting)
                deadline = std::chrono::seconds(25);
            fetched =
                co_await fetchOnce(std::move(request), chosen, deadline, *sleeper, attachmentSubmitting);
        } else {
            // The key's parts are read from the request, so the key is built before the request is
            // handed to attempts.
            const std::string target = request->url.string();
            const std::string_view authorization = request->headers.find("Authorization").value_or("");
            std::string key;
            key.reserve(target.size() + authorization.size() + 3);
            // Reads share a fetch only when mode, full URL and authorization all match. The token
            // is part of the key so that one account's answer cannot reach another's caller, and
            // the mode keeps a patient read from inheriting a fail-fast failure.
            key.append(fast ? "F|" : "S|").append(target).append("|").append(authorization);
            // The local pointer keeps the coalescer alive across the await.
            auto shared = coalescer();
            fetched = co_await shared->fetch(std::move(key), profile->coalesce,
                                             attempts(std::move(request), chosen, profile->maxAttempts,
                                                      profile->totalDeadline, sleeper, jitterSource,
                                                      attachmentSubmitting));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return fetched;

    try {
        std::rethrow_exception(failure);
    } catch (const PeltoAPIError& e) {
        // fetchOnce has already reported this revocation, so only the sign-in is left to end here.
        if (e.code == PeltoAPIError::Code::http && e.status == 401 && e.text == "device_revoked") {
            if (authSession)
                authSession->invalidate();
        } else if (e.code == PeltoAPIError::Code::http && e.status == 401 && e.text == "Account deleted") {
            if (authSession)
                authSession->invalidate();
            // Sent with the server and the token this request used, after the session has been
            // invalidated, so an observer that looks at the session finds it already ended.
            platform::NotificationCenter::defaultCenter().post(
                std::string(AccountDeletionConfirmation::notificationName),
                AccountDeletionConfirmation(serverURL, token));
        } else if (e.code == PeltoAPIError::Code::unauthorized) {
            if (authSession)
                authSession->invalidate();
            // A plain 401 is handled as a revocation too. In this case fetchOnce's own report
            // returned false, so the report is made here with the token that was refused.
            DeviceRevocation::report("device_revoked", token, serverURL);
        }
    } catch (...) {
        // Other failures touch neither the session nor the device; they are rethrown below as they came.
    }
    // The caller gets the original failure, whichever branch ran above.
    std::rethrow_exception(failure);
}

} // namespace zentrova::kit
