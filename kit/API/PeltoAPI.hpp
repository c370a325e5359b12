#pragma once
// The client of the relay server's HTTP API: a plain value, made where it is needed from credentials,
// from a shared auth session or from a server URL and a token provider, and dropped after use. Every
// endpoint sends through one pipeline (`send`, typed by `requestWithMeta` in PeltoAPIRequest.hpp):
// URL building, headers and bearer token, the per-route profile, coalescing of identical GETs,
// retries, deadlines, the judgement of the answer and the reactions to a revoked device or a deleted
// account. What outlives a value is process-wide: the shared sessions, the fail-fast copies, the
// coalescer and the update-required latch. As a key-value transport it reads and writes through the
// translation of the earlier product's key names.

#include "kit/API/FetchedResponse.hpp"
#include "kit/API/PeltoRequestProfile.hpp"
#include "kit/API/UpdateRequiredLatch.hpp"
#include "kit/Credentials/AuthSession.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Files/TerminalAttachmentTransport.hpp"
#include "kit/KeyValue/AtomicKeyValueTransport.hpp"
#include "kit/Mirror/ConfirmedMirrorServerAPI.hpp"
#include "kit/Models/Machine.hpp"
#include "kit/Models/MessagePage.hpp"
#include "kit/Models/SendMessagesResponse.hpp"
#include "kit/Models/Session.hpp"
#include "kit/Models/SessionMessage.hpp"
#include "kit/Models/SessionPage.hpp"
#include "kit/Models/SuccessResponse.hpp"
#include "kit/Wire/AttachmentUploadResponse.hpp"
#include "kit/Wire/CreateSessionRequest.hpp"
#include "kit/Wire/KeyValueMutation.hpp"
#include "kit/Wire/KeyValueResponse.hpp"
#include "kit/Wire/MessageQuery.hpp"
#include "kit/Wire/OutgoingMessage.hpp"
#include "kit/Wire/PeltoAPILogger.hpp"
#include "kit/Wire/QueryItem.hpp"
#include "kit/Wire/RelayAckCursor.hpp"
#include "kit/Wire/SessionOrder.hpp"
#include "kit/Wire/SessionPageQuery.hpp"
#include "kit/Wire/SessionPushEventRequest.hpp"
#include "kit/Wire/SessionPushEventResponse.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/Url.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class PeltoDiagnostics;
class RequestCoalescer;

class PeltoAPI : public AtomicKeyValueTransport,
                 public ConfirmedMirrorServerAPI,
                 public TerminalAttachmentTransport {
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

    /// `session` carries every request (its bulk transfers go through `defaultBulkSession` when it is
    /// `defaultSession`); `sleeper` times each attempt's deadline and the waits between attempts, and
    /// the retries hold it (the request coalescer runs them in tasks of their own, which may end after
    /// the client). Without either the constructor throws std::invalid_argument. Making a client
    /// changes nothing process-wide.
    PeltoAPI(const Credentials& credentials, std::shared_ptr<platform::HttpSession> session,
             std::shared_ptr<platform::Sleeper> sleeper, PeltoAPILogger logger = PeltoAPILogger::disabled());
    PeltoAPI(std::shared_ptr<AuthSession> authSession, std::shared_ptr<platform::HttpSession> session,
             std::shared_ptr<platform::Sleeper> sleeper, PeltoAPILogger logger = PeltoAPILogger::disabled());
    PeltoAPI(platform::Url serverURL, TokenProvider tokenProvider,
             std::shared_ptr<platform::HttpSession> session, std::shared_ptr<platform::Sleeper> sleeper,
             PeltoAPILogger logger = PeltoAPILogger::disabled());

    std::optional<Credentials> credentials;
    platform::Url serverURL;
    TokenProvider tokenProvider;
    std::shared_ptr<AuthSession> authSession;
    std::shared_ptr<platform::HttpSession> session;
    std::shared_ptr<platform::HttpSession> failFastSession;
    std::shared_ptr<platform::HttpSession> bulkSession;
    PeltoAPILogger logger;
    /// Times the deadline of an attempt and the waits between attempts; never null.
    std::shared_ptr<platform::Sleeper> sleeper;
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

    // Sessions (PeltoAPISessions.cpp)

    struct SessionsPage {
        SessionPage page;
        std::optional<WallTime> serverDate;
    };
    struct SessionLookup {
        std::vector<Session> sessions;
        /// The requested ids that the relay does not know.
        std::vector<std::string> absent;
    };

    /// One page of "/v2/sessions". Throws conflictingQuery (nothing sent) for a query that breaks a
    /// rule of SessionPageQuery.
    platform::Async<SessionPage> sessions(SessionPageQuery query) const;
    /// The same page with the relay's clock.
    platform::Async<SessionsPage> sessionsPage(SessionPageQuery query) const;
    /// Exactly the sessions with these ids (1 to 100).
    platform::Async<SessionLookup> sessions(std::vector<std::string> ids) const;
    /// Every page, following the next cursor until a page has none or repeats a cursor seen before
    /// (that page is then left out). Any failure ends the listing without a partial list.
    platform::Async<std::vector<Session>> allSessions(int limit, std::optional<SessionOrder> order) const;
    platform::Async<std::vector<Session>> activeSessions(std::optional<int> limit) const;
    /// Creates a relay session. After the relay has once answered 426 every creation in the process
    /// fails with http(426) without a request.
    platform::Async<Session> createSession(CreateSessionRequest request) const;
    platform::Async<SuccessResponse> archiveSession(std::string id) const;
    platform::Async<SuccessResponse> deleteSession(std::string id) const;
    platform::Async<SessionPushEventResponse> sendSessionPushEvent(std::string sessionID,
                                                                   SessionPushEventRequest event) const;

    // Messages (PeltoAPIMessages.cpp)

    /// One page of a session's messages, sorted by sequence number; "max_bytes" is capped at 64 MiB
    /// and left out when `maxBytes` is under 1.
    platform::Async<MessagePage> messages(std::string sessionID, std::optional<MessageQuery> query,
                                          std::optional<int> limit,
                                          std::optional<std::int64_t> maxBytes) const;
    /// The newest page, whatever the session's highest sequence number.
    platform::Async<MessagePage> latestMessages(std::string sessionID, int limit,
                                                std::optional<std::int64_t> maxBytes) const;
    /// Every message after `after`, page by page, in the order received; stops when the relay says no
    /// more follow or a page does not raise the highest sequence number.
    platform::Async<std::vector<SessionMessage>> allMessages(std::string sessionID, std::int64_t after,
                                                             int limit) const;
    /// Appends a batch to a session; the relay answers with a receipt per message. One attempt.
    platform::Async<SendMessagesResponse> sendMessages(std::string sessionID,
                                                       std::vector<OutgoingMessage> messages) const;
    /// Tells the relay how far this client has stored each session's messages. Any 2xx answer that is
    /// empty or a JSON object completes; the relay's status and text pass through unchanged.
    platform::Async<void> acknowledgeRelayMessages(std::string clientId,
                                                   std::optional<std::string> clientVersion,
                                                   std::vector<RelayAckCursor> cursors) const;

    // Mirror sessions (PeltoAPIMirror.cpp): the mirror writer's operations over the session and
    // message calls above.

    platform::Async<Session> createMirrorSession(CreateSessionRequest request) const override;
    /// Throws invalidResponse unless the receipts confirm every sent local id.
    platform::Async<void> sendMirrorMessages(std::string sessionID,
                                             std::vector<OutgoingMessage> messages) const override;
    platform::Async<void> archiveMirrorSession(std::string id) const override;
    platform::Async<void> deleteMirrorSession(std::string id) const override;
    /// Every session, in pages of 200.
    platform::Async<std::vector<Session>> listMirrorSessions() const override;
    platform::Async<SendMessagesResponse>
    submitMirrorBatch(std::string sessionID, std::vector<OutgoingMessage> messages) const override;
    /// One lookup by id; nothing when the relay lists the id as absent.
    platform::Async<std::optional<Session>> readMirrorSession(std::string id) const override;
    /// The message after seq - 1, limit 1; nothing without a request for a seq below 1.
    platform::Async<std::optional<SessionMessage>> readMirrorMessage(std::string sessionID,
                                                                     std::int64_t seq) const override;

    // Notification rules (PeltoAPINotifyRules.hpp)

    /// The account's rule document in its envelope; `Envelope` decodes from {"version", "rules"}.
    template <typename Envelope>
    platform::Async<Envelope> notifyRules() const;
    /// Replaces the rule document with {"rules": rules} and returns the relay's envelope.
    template <typename Envelope, typename Rules>
    platform::Async<Envelope> putNotifyRules(Rules rules) const;

    // Attachments (PeltoAPIAttachments.cpp)

    /// Asks the relay for an upload slot for `size` bytes; recorded in the diagnostics ring.
    platform::Async<AttachmentUploadResponse>
    requestAttachmentUpload(std::string sessionID, std::string filename, std::int64_t size) const override;
    /// Sends the bytes to the slot: PUT as they are, or POST as a multipart form whose file part comes
    /// last. The bearer token goes only with a PUT to the relay's own origin. Throws
    /// http(501, "Unsupported attachment upload method") for any other method and invalidResponse for
    /// form fields that would break the form (nothing sent), http(status) for a refused upload, the
    /// transfer's error otherwise.
    platform::Async<void> uploadAttachment(platform::Bytes data,
                                           AttachmentUploadResponse slot) const override;
    platform::Async<platform::Url> requestAttachmentDownload(std::string sessionID,
                                                             std::string ref) const override;
    /// The blob's bytes; the bearer token goes only to the relay's own origin. Throws the transfer's
    /// error unchanged, http(status) without text for a refused download. With `maxBytes`, a longer
    /// body fails as it arrives with invalidResponse.
    platform::Async<platform::Bytes>
    downloadAttachment(platform::Url url, std::optional<std::size_t> maxBytes = std::nullopt) const override;
    /// How long an upload of `bytes` may take: 15 s + bytes / 100000 s, within 25 s to 300 s.
    static std::chrono::milliseconds attachmentUploadTimeout(std::size_t bytes);
    /// True when `url` has the relay's scheme, host (compared exactly) and port: only then does a blob
    /// request carry the bearer token.
    bool isRelayOrigin(const platform::Url& url) const;

    // Machines, push tokens and terminal approval (PeltoAPIMachines.cpp)

    platform::Async<std::vector<Machine>> machines() const;
    platform::Async<Machine> machine(std::string id) const;
    platform::Async<SuccessResponse> deleteMachine(std::string id) const;
    platform::Async<SuccessResponse> registerPushToken(std::string token) const;
    /// The token goes into the last path piece percent-encoded, so "/" stays inside it as "%2F"; throws
    /// invalidURL for "", "." and "..".
    platform::Async<SuccessResponse> deletePushToken(std::string token) const;
    /// Answers a terminal's login request: its public key and the answer built for it, both base64.
    platform::Async<SuccessResponse> approveTerminal(platform::Bytes publicKey, platform::Bytes answer) const;

    // Key-value store (PeltoAPIKeyValue.cpp)

    /// The most mutations one batch may carry.
    static constexpr std::size_t maxAtomicMutations = 100;

    /// The stored entry, nothing for a 404 or a JSON null answer. No key translation.
    platform::Async<std::optional<KeyValueResponse>> getValue(std::string key) const;
    /// One listing request, no paging; no key translation.
    platform::Async<std::vector<KeyValueEntry>> rawList(std::string prefix, int limit) const;
    /// A compare-and-set write, or a delete when `value` is absent. A conflict comes back as a result
    /// in either of the relay's forms: HTTP 409 naming the current version in its text, or a 2xx answer
    /// with success false and the current version in "errors". Throws invalidResponse for any other
    /// 2xx answer without a result.
    platform::Async<KeyValuePutResult> rawMutate(std::string key, std::optional<std::string> value,
                                                 std::int64_t expectedVersion) const;
    /// Throws UsagePublishError when the relay refuses the batch for a stale version, whether it says
    /// so with success false or with HTTP 409.
    platform::Async<void> putAtomically(std::vector<KeyValueMutation> mutations) const override;
    /// Last writer wins: after a conflict the mutation is sent again with the relay's current version,
    /// up to `maxAttempts` sends in all (at least 1); then UsagePublishError. A conflict that names no
    /// version also ends in UsagePublishError.
    platform::Async<void> mutateValue(KeyValueMutation mutation, int maxAttempts = 2) const;
    /// The first `"version": <integer>` in a conflict answer's text.
    static std::optional<std::int64_t> conflictVersion(const std::optional<std::string>& text);

    // Key-value transport: the raw store behind the earlier product's key translation.
    platform::Async<std::optional<KeyValueEntry>> get(std::string key) const override;
    platform::Async<std::vector<KeyValueEntry>> list(std::string prefix, int limit) const override;
    platform::Async<KeyValuePutResult> put(std::string key, std::string value,
                                           std::int64_t expectedVersion) const override;
    platform::Async<KeyValuePutResult> remove(std::string key, std::int64_t expectedVersion) const override;

    // Requests beside the API's routes (PeltoAPIExchange.cpp). The login clients and the server
    // connectivity probe send through this one path: the relay's client header, the transport's
    // failures met as the API meets them, the session's request guard. None of the API's token,
    // epoch header, profiles, retries or coalescing applies; each caller judges the answer itself.

    /// `method` to `url` with "X-Pelto-Client" set to `clientHeader` and `timeout` as the idle
    /// time-out; "Authorization: Bearer <token>" when a bearer token is given; `jsonBody` with
    /// "Content-Type: application/json" when given.
    static platform::HttpRequest exchangeRequest(std::string method, platform::Url url,
                                                 std::chrono::duration<double> timeout,
                                                 std::optional<std::string> jsonBody = std::nullopt,
                                                 std::optional<std::string> bearerToken = std::nullopt);
    /// Sends `request` once through `session` and returns the answer whatever its status. Records
    /// one "http" event in `diagnostics` (when given) for a failed transfer and for an HTTP answer;
    /// an answer that is not HTTP (status under 100) comes back unrecorded for the caller to judge.
    /// Throws CancellationError when the task is cancelled; any other failure of the transfer passes
    /// through unchanged (see `urlErrorCode`).
    static platform::Async<platform::HttpResponse> exchange(platform::HttpRequest request,
                                                            std::shared_ptr<platform::HttpSession> session,
                                                            PeltoDiagnostics* diagnostics = nullptr);
    /// The URL-loading code of a failed transfer: the URLError's own, `unknown` for any other failure.
    static int urlErrorCode(const std::exception_ptr& failure);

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
    /// logged with the request's method and path and thrown as decoding (defined in
    /// PeltoAPIRequest.hpp).
    template <typename T>
    static T decode(std::string_view body, const PeltoAPILogger& logger, std::string_view method,
                    std::string_view path);

    /// One attempt: sends once (racing `deadline` when given), counts it, records its
    /// diagnostics event and judges the answer. The request is shared with the attempts after it.
    static platform::Async<FetchedResponse> fetchOnce(std::shared_ptr<const platform::HttpRequest> request,
                                                      std::shared_ptr<platform::HttpSession> session,
                                                      std::optional<std::chrono::milliseconds> deadline,
                                                      platform::Sleeper& sleeper,
                                                      bool attachmentSubmitting = false);
    /// The session's answer, or URLError timedOut when `deadline` passes first (the transfer is
    /// then stopped).
    static platform::Async<platform::HttpResponse> data(platform::HttpRequest request,
                                                        std::shared_ptr<platform::HttpSession> session,
                                                        std::chrono::milliseconds deadline,
                                                        platform::Sleeper& sleeper);
    /// Up to max(1, maxAttempts) attempts with `deadline` each; after a retryable failure waits
    /// 0.4 s x 3^(n-1) x jitter before attempt n+1.
    static platform::Async<FetchedResponse> attempts(std::shared_ptr<const platform::HttpRequest> request,
                                                     std::shared_ptr<platform::HttpSession> session,
                                                     int maxAttempts, std::chrono::milliseconds deadline,
                                                     std::shared_ptr<platform::Sleeper> sleeper,
                                                     std::function<std::uint64_t()> jitterSource,
                                                     bool attachmentSubmitting);
    /// The Date header read as "EEE, dd MMM yyyy HH:mm:ss zzz" (en_US_POSIX, zone at offset 0).
    static std::optional<WallTime> serverDate(const platform::HttpResponse& response);
    /// The first 500 bytes of an error body as text, cut back to a whole UTF-8 character; nothing
    /// when those bytes are not UTF-8.
    static std::optional<std::string> errorBodyText(std::string_view body);

    static std::function<std::uint64_t()> defaultJitterSource();

private:
    void finishConstruction();
    /// The bearer token of blob requests: the credentials', else the auth session's, else the token
    /// provider's.
    platform::Async<std::optional<std::string>> blobTransferToken() const;
    /// The send step: prepares the request from the caller's method, path and query (which outlive
    /// the await) and sends it, through the coalescer for a GET. `send` is this for a caller without
    /// copies of its own.
    platform::Async<FetchedResponse> perform(const std::string& method, const std::string& path,
                                             const std::vector<QueryItem>& query,
                                             std::optional<std::string> body, bool preEncodedPath,
                                             bool failFast) const;
};

} // namespace zentrova::kit
