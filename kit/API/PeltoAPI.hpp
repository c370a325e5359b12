#pragma once
// The client of the relay server's HTTP API: a plain value, made where it is needed from credentials,
// from a shared auth session or from a server URL and a token provider, and dropped after use. Every
// endpoint sends through one pipeline (`send`, typed by `requestWithMeta` in PeltoAPIRequest.hpp):
// URL building, headers and bearer token, the per-route profile, coalescing of identical GETs,
// retries, deadlines, the judgement of the answer and the reactions to a revoked device or a deleted
// account. What outlives a value is process-wide: the shared sessions, the fail-fast copies, the
// coalescer and the update-required latch.

#include "kit/API/FetchedResponse.hpp"
#include "kit/API/PeltoAPILogger.hpp"
#include "kit/API/PeltoRequestProfile.hpp"
#include "kit/API/QueryItem.hpp"
#include "kit/API/UpdateRequiredLatch.hpp"
#include "kit/Auth/AuthSession.hpp"
#include "kit/Auth/Credentials.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/Url.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class RequestCoalescer;

class PeltoAPI {
public:
    /// Asked once per request for the bearer token; may be called concurrently.
    using TokenProvider = std::function<platform::Async<std::string>()>;
    using WallTime = std::chrono::system_clock::time_point;

    struct ResponseMeta {
        /// The relay's clock from the answer's Date header.
        std::optional<WallTime> serverDate;
    };
    template <typename T>
    struct WithMeta {
        T value;
        ResponseMeta meta;
    };

    static constexpr std::string_view clientHeader = "ios/1.0.0";
    static constexpr int clientEpoch = 2;
    static constexpr std::string_view clientEpochHeader = "X-Zentrova-Epoch";
    /// The sequence number that means "newest" in message queries (2^31 - 1).
    static constexpr std::int64_t latestSequenceSentinel = 2147483647;

    PeltoAPI(const Credentials& credentials,
             std::shared_ptr<platform::HttpSession> session = defaultSession(),
             PeltoAPILogger logger = PeltoAPILogger::disabled());
    PeltoAPI(std::shared_ptr<AuthSession> authSession,
             std::shared_ptr<platform::HttpSession> session = defaultSession(),
             PeltoAPILogger logger = PeltoAPILogger::disabled());
    PeltoAPI(platform::Url serverURL, TokenProvider tokenProvider,
             std::shared_ptr<platform::HttpSession> session = defaultSession(),
             PeltoAPILogger logger = PeltoAPILogger::disabled());

    std::optional<Credentials> credentials;
    platform::Url serverURL;
    TokenProvider tokenProvider;
    std::shared_ptr<AuthSession> authSession;
    std::shared_ptr<platform::HttpSession> session;
    std::shared_ptr<platform::HttpSession> failFastSession;
    std::shared_ptr<platform::HttpSession> bulkSession;
    PeltoAPILogger logger;
    /// Times the deadline of an attempt and the waits between attempts; must outlive the requests.
    platform::Sleeper* sleeper = &platform::SystemSleeper::shared();
    /// Draws r from 0 to 2^53 inclusive for the retry jitter 1 + 0.25 r / 2^53.
    std::function<std::uint64_t()> jitterSource = defaultJitterSource();

    // Process-wide pieces, made on first use.
    /// Default configuration, 20 s idle time-out, waits for connectivity.
    static std::shared_ptr<platform::HttpSession> defaultSession();
    /// Default configuration, 30 s idle time-out, waits for connectivity, at most 2 connections per host.
    static std::shared_ptr<platform::HttpSession> defaultBulkSession();
    /// The copy of `session` that does not wait for connectivity, one per source session for the life
    /// of the process; `session` itself when it cannot be copied.
    static std::shared_ptr<platform::HttpSession>
    failFastCopy(const std::shared_ptr<platform::HttpSession>& session);
    static std::shared_ptr<RequestCoalescer> coalescer();
    static UpdateRequiredLatch& updateRequiredLatch();

    /// `path` joined onto `base`'s path, each piece percent-encoded when `encodePath` is set (only
    /// ASCII letters, digits and "-._~" stay as they are), and `query` replacing the base's query when
    /// it is not empty. Throws PeltoAPIError invalidURL, also for a "." or ".." piece.
    static platform::Url url(const platform::Url& base, std::string_view path, bool encodePath,
                             const std::vector<QueryItem>& query);
    /// An identifier made safe to stand as one path segment: every byte outside the unreserved set,
    /// "/" included, is percent-encoded. Throws invalidURL for "", "." and "..".
    static std::string encodedPathSegment(std::string_view id);
    /// Percent-encodes every byte outside ASCII letters, digits and "-._~".
    static std::string percentEncoded(std::string_view text);
    /// Compact JSON text of a request body, keys in the order given, "/" not escaped.
    static std::string encodeBody(const platform::OrderedJson& body);

    /// The pipeline without the decoding: builds and sends the request and judges the answer; the
    /// body of a 2xx answer comes back. Throws PeltoAPIError, the token provider's error, or
    /// CancellationError.
    platform::Async<FetchedResponse> send(std::string method, std::string path, std::vector<QueryItem> query,
                                          std::optional<std::string> body, bool preEncodedPath,
                                          bool failFast) const;

    /// The typed pipeline (defined in PeltoAPIRequest.hpp).
    template <typename T>
    platform::Async<WithMeta<T>>
    requestWithMeta(std::string method, std::string path, std::vector<QueryItem> query,
                    std::optional<std::string> body, bool preEncodedPath, bool failFast) const;
    /// POSTs `body` (a JSON value) to `path` and decodes the answer (defined in PeltoAPIRequest.hpp).
    template <typename T>
    platform::Async<T> post(std::string path, const platform::OrderedJson& body) const;

    /// Decodes an answer body: a type with its own tolerant `decode(body, logger)` uses it; a type with
    /// an `empty()` value gets it for an empty body; anything else is read as JSON, and a failure is
    /// logged with `context` and thrown as decoding (defined in PeltoAPIRequest.hpp).
    template <typename T>
    static T decode(std::string_view body, const PeltoAPILogger& logger, std::string_view context);

    /// One attempt: sends once (racing `deadline` seconds when given), counts it, records its
    /// diagnostics event and judges the answer.
    static platform::Async<FetchedResponse>
    fetchOnce(platform::HttpRequest request, std::shared_ptr<platform::HttpSession> session,
              std::optional<double> deadline, platform::Sleeper& sleeper, bool attachmentSubmitting = false);
    /// The session's answer, or URLError timedOut when `deadline` seconds pass first (the transfer is
    /// then stopped).
    static platform::Async<platform::HttpResponse> data(platform::HttpRequest request,
                                                        std::shared_ptr<platform::HttpSession> session,
                                                        double deadline, platform::Sleeper& sleeper);
    /// Up to max(1, maxAttempts) attempts with `deadline` each; after a retryable failure waits
    /// 0.4 s x 3^(n-1) x jitter before attempt n+1.
    static platform::Async<FetchedResponse>
    attempts(platform::HttpRequest request, std::shared_ptr<platform::HttpSession> session, int maxAttempts,
             double deadline, platform::Sleeper& sleeper, std::function<std::uint64_t()> jitterSource,
             bool attachmentSubmitting);
    /// The Date header read as "EEE, dd MMM yyyy HH:mm:ss zzz" (en_US_POSIX, zone at offset 0).
    static std::optional<WallTime> serverDate(const platform::HttpResponse& response);
    /// The first 500 bytes of an error body as text, cut back to a whole UTF-8 character; nothing
    /// when those bytes are not UTF-8.
    static std::optional<std::string> errorBodyText(std::string_view body);

    static std::function<std::uint64_t()> defaultJitterSource();

private:
    void finishConstruction();
    platform::Async<FetchedResponse> perform(platform::HttpRequest request,
                                             std::shared_ptr<platform::HttpSession> chosen, bool fast,
                                             std::optional<PeltoRequestProfile> profile, std::string path,
                                             bool attachmentSubmitting) const;
};

} // namespace zentrova::kit
