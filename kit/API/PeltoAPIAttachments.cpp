// The attachment endpoints of the relay client. Blobs do not travel through the relay's JSON API: the
// relay hands out an upload slot (its own blob route or a storage host, possibly signed) and a
// download URL, and the bytes go straight there, with the bearer token only for the relay's own
// origin.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/API/PeltoAPI.hpp"
#include "kit/API/PeltoAPIRequest.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Wire/AttachmentDownloadResponse.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/http/URLError.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace zentrova::kit {

using platform::Async;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::OrderedJson;

namespace {

// The route as diagnostics see it, with a placeholder where the real path from attachmentPath has
// the session ID, so that the route handed to the record is the same for every session.
constexpr std::string_view uploadSlotRoute = "/v1/sessions/:session/attachments/request-upload";

// Only the session ID is escaped. The action is appended as it stands, so callers must pass text
// that is already fit for a URL, as the two literals used below are.
std::string attachmentPath(std::string_view sessionID, std::string_view action) {
    return "/v1/sessions/" + PeltoAPI::encodedPathSegment(sessionID) + "/attachments/" + std::string(action);
}

/// A new random UUID in its canonical upper-case form.

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

/// The form fields come from the relay; a line break or a quote in a name, or a line break in a value,
/// would let them add headers or parts of their own to the form.
bool formFieldsAreSafe(const std::map<std::string, std::string>& fields) {
    // A quote is refused in names alone: a name stands between quotes in the part's header line,
    // while a value stands in the part's body, after the blank line, where a quote has no meaning.
    // An empty map passes, which gives a form with nothing but the file.
    return std::all_of(fields.begin(), fields.end(), [](const auto& field) {
        return !holdsLineBreak(field.first) && field.first.find('"') == std::string::npos &&
               !holdsLineBreak(field.second);
    });
}

// Builds the whole form in memory: one part for each field, in name order since the map is sorted,
// then the file part, then the closing boundary. Names and values are written unescaped, so the
// caller must have passed them through formFieldsAreSafe first.
std::string multipartBody(const std::map<std::string, std::string>& fields, const platform::Bytes& data,
                          const std::string& boundary) {
    static constexpr std::string_view crlf = "\r\n";
    std::string body;
    // An estimate that saves reallocations while the blob is appended; longer fields only make the
    // string grow.
    body.reserve(data.size() + 256 + fields.size() * 96);
    for (const auto& [name, value] : fields) {
        body.append("--").append(boundary).append(crlf);
        body.append("Content-Disposition: form-data; name=\"")
            .append(name)
            .append("\"")
            .append(crlf)
            .append(crlf);
        // The line break after the value belongs to the next boundary line and is not part of the
        // value. The one after the file bytes below works the same way.
        body.append(value).append(crlf);
    }
    body.append("--").append(boundary).append(crlf);
    body.append("Content-Disposition: form-data; name=\"file\"; filename=\"attachment.enc\"").append(crlf);
    body.append("Content-Type: application/octet-stream").append(crlf).append(crlf);
    // Appended with an explicit length, because encrypted bytes may contain zeros that would end a
    // C string.
    body.append(reinterpret_cast<const char*>(data.data()), data.size());
    body.append(crlf).append("--").append(boundary).append("--").append(crlf);
    return body;
}

std::string upperCased(std::string text) {
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

// Allows 15 seconds plus the time the blob needs at the assumed rate, held between 25 and 300
// seconds. For 5,000,000 bytes that is 50,000 + 15,000 = 65,000 ms. Blobs up to 1,000,000 bytes
// get the 25 second floor, and those from 28,500,000 bytes on get the 300 second ceiling.
std::chrono::milliseconds PeltoAPI::attachmentUploadTimeout(std::size_t bytes) {
    // 100000 bytes a second are 100 bytes a millisecond; the division cannot overflow, the sum can.
    const auto millis = std::min<std::size_t>(bytes / 100, 300'000) + 15'000;
    return std::chrono::milliseconds(std::clamp<std::size_t>(millis, 25'000, 300'000));
}

// Decides whether a blob request may carry the bearer token. Scheme, host and port must all match,
// so the relay's host under another scheme or port counts as foreign and gets no token.
bool PeltoAPI::isRelayOrigin(const platform::Url& url) const {
    return url.scheme == serverURL.scheme && url.host == serverURL.host &&
           url.effectivePort() == serverURL.effectivePort();
}

// Takes the first source that is set: fixed credentials, then the auth session, then the token
// provider. An empty result is no error here; the callers then send the blob request without an
// Authorization header.
Async<std::optional<std::string>> PeltoAPI::blobTransferToken() const {
    if (credentials)
        co_return credentials->token;
    if (authSession)
        co_return authSession->token();
    if (tokenProvider)
        co_return co_await tokenProvider();
    co_return std::nullopt;
}

// First step of an upload: asks the relay for a slot, which uploadAttachment then takes together
// with the bytes. The outcome is recorded in diagnostics whether the request succeeds or fails,
// which is why the exception is held until after the record.
Async<AttachmentUploadResponse> PeltoAPI::requestAttachmentUpload(std::string sessionID, std::string filename,
                                                                  std::int64_t size) const {
    const auto started = std::chrono::steady_clock::now();
    std::optional<AttachmentUploadResponse> slot;
    std::exception_ptr failure;
    try {
        auto path = attachmentPath(sessionID, "request-upload");
        OrderedJson request = OrderedJson::object();
        request["filename"] = filename;
        request["size"] = size;
        std::optional<std::string> body = encodeBody(request);
        std::vector<QueryItem> noQuery;
        std::string method = "POST";
        auto answer =
            co_await requestWithMeta<AttachmentUploadResponse>(method, path, noQuery, body, true, true);
        slot = std::move(answer.value);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success is recorded as status 200, since only the decoded value is kept from the answer. A
    // failure is recorded without a status and carries the exception instead.
    PeltoDiagnostics::shared().recordAttachment("request-upload", "POST", serverURL, uploadSlotRoute,
                                                failure ? std::nullopt : std::optional<int>(200), failure,
                                                std::chrono::steady_clock::now() - started, size);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*slot);
}

// Second step of an upload: sends the bytes to the slot in the form the slot asks for, PUT with
// the raw body or POST with a multipart form. A bad slot throws before anything is sent or
// recorded; from the transfer on, each outcome is recorded once and then thrown if it is a
// failure.
Async<void> PeltoAPI::uploadAttachment(platform::Bytes data, AttachmentUploadResponse slot) const {
    // The method comes from the relay's answer, so a slot that says "put" is treated like "PUT".
    const auto method = upperCased(slot.method);
    HttpRequest request(slot.uploadUrl, method);
    const bool relayOrigin = isRelayOrigin(slot.uploadUrl);
    if (method == "PUT") {
        request.body = std::string(reinterpret_cast<const char*>(data.data()), data.size());
        request.headers.set("Content-Type", "application/octet-stream");
        if (relayOrigin) {
            if (auto token = co_await blobTransferToken())
                request.headers.set("Authorization", "Bearer " + *token);
        }
    } else if (method == "POST") {
        // A form never carries the bearer token, whatever its host.
        const auto fields = slot.formFields.value_or(std::map<std::string, std::string>{});
        if (!formFieldsAreSafe(fields))
            throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
        // A fresh boundary for each upload makes it practically impossible for the blob to contain
        // it, so the data is not searched for it.
        const auto boundary = "PeltoBoundary-" + platform::SecureRandom::upperCaseUUID();
        request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
        request.body = multipartBody(fields, data, boundary);
    } else {
        throw PeltoAPIError::http(501, std::string("Unsupported attachment upload method"));
    }
    const std::chrono::milliseconds timeout = attachmentUploadTimeout(data.size());
    request.timeoutInterval = timeout;

    // Diagnostics get a route with placeholders, chosen by origin, in place of the blob's or
    // storage object's own path.
    const auto route = relayOrigin ? "/v1/sessions/:session/attachments/:blob" : "/:storage-object";
    const auto bytes = static_cast<std::int64_t>(data.size());
    auto& diagnostics = PeltoDiagnostics::shared();
    const auto started = std::chrono::steady_clock::now();
    HttpResponse response;
    std::exception_ptr transferFailure;
    try {
        response = co_await PeltoAPI::data(request, failFastSession, timeout, *sleeper);
    } catch (...) {
        transferFailure = std::current_exception();
    }
    if (transferFailure) {
        diagnostics.recordAttachment("blob", method, slot.uploadUrl, route, std::nullopt, transferFailure,
                                     std::chrono::steady_clock::now() - started, bytes);
        std::rethrow_exception(transferFailure);
    }

    std::exception_ptr failure;
    std::optional<int> status;
    // Anything below 100 is not an HTTP status, so the record gets no status at all.
    if (response.status < 100) {
        failure = std::make_exception_ptr(PeltoAPIError(PeltoAPIError::Code::invalidResponse));
    } else {
        status = response.status;
        // Must come before the general status check, or a revoked device would surface as an
        // ordinary HTTP error and the auth session would stay valid. The thrown error is 401 with
        // "device_revoked", whatever status the answer had.
        if (DeviceRevocation::report(response.status, response.body, request, serverURL)) {
            if (authSession)
                authSession->invalidate();
            failure = std::make_exception_ptr(PeltoAPIError::http(401, std::string("device_revoked")));
        } else if (response.status < 200 || response.status > 299) {
            failure = std::make_exception_ptr(PeltoAPIError::http(response.status));
        }
    }
    diagnostics.recordAttachment("blob", method, slot.uploadUrl, route, status, failure,
                                 std::chrono::steady_clock::now() - started, bytes);
    if (failure)
        std::rethrow_exception(failure);
}

// Exchanges an attachment reference for the URL that downloadAttachment then fetches. The
// reference travels in the JSON body, so it needs no path escaping.
Async<platform::Url> PeltoAPI::requestAttachmentDownload(std::string sessionID, std::string ref) const {
    auto path = attachmentPath(sessionID, "request-download");
    OrderedJson request = OrderedJson::object();
    request["ref"] = ref;
    std::optional<std::string> body = encodeBody(request);
    std::vector<QueryItem> noQuery;
    std::string method = "POST";
    auto answer =
        co_await requestWithMeta<AttachmentDownloadResponse>(method, path, noQuery, body, true, true);
    co_return std::move(answer.value.downloadUrl);
}

// Fetches a blob and returns its bytes as received, without decrypting them. With maxBytes set, a
// larger body ends in invalidResponse, whether the session stops the transfer or the size check
// below finds it; a body of exactly maxBytes is accepted.
Async<platform::Bytes> PeltoAPI::downloadAttachment(platform::Url url,
                                                    std::optional<std::size_t> maxBytes) const {
    HttpRequest request(url);
    request.timeoutInterval = std::chrono::seconds(60);
    request.maxResponseBytes = maxBytes;
    if (isRelayOrigin(url)) {
        if (auto token = co_await blobTransferToken())
            request.headers.set("Authorization", "Bearer " + *token);
    }
    HttpResponse response;
    bool overLimit = false;
    try {
        response = co_await failFastSession->data(request);
    } catch (const platform::URLError& e) {
        // Only the session's size error under a limit set by the caller is translated. Timeouts,
        // connection errors and the like go on unchanged.
        if (!maxBytes || e.code != platform::URLError::Code::dataLengthExceedsMaximum)
            throw;
        overLimit = true;
    }
    // A session that does not enforce the limit itself is held to it here.
    if (overLimit || (maxBytes && response.body.size() > *maxBytes))
        throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
    if (response.status < 100)
        throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
    if (DeviceRevocation::report(response.status, response.body, request, serverURL)) {
        if (authSession)
            authSession->invalidate();
        throw PeltoAPIError::http(401, std::string("device_revoked"));
    }
    if (response.status < 200 || response.status > 299)
        throw PeltoAPIError::http(response.status);
    co_return platform::Bytes(response.body.begin(), response.body.end());
}

} // namespace zentrova::kit
