/*
 * Chooses how patiently a relay GET is made and decides which of its failures merit another
 * attempt. The route is matched against an ordered list of rules, the narrow inbox reads first and
 * a general default last. Failures are judged from the stored exception, whether it arrives as a
 * URL error or already wrapped as a relay error.
 */
#include "kit/API/PeltoRequestProfile.hpp"

#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/http/URLError.hpp"

namespace zentrova::kit {

using namespace std::chrono_literals;

using platform::URLError;

// Matches a single entry by its path or a listing by its prefix item. "/v1/kv/inbox.a" matches at
// once, while "/v1/kv" needs a "prefix" item whose value begins with "inbox.".
bool PeltoRequestProfile::isInboxLookup(std::string_view path, const std::vector<QueryItem>& query) {
    if (path.starts_with("/v1/kv/inbox."))
        return true;
    if (path != "/v1/kv")
        return false;
    for (const auto& item : query)
        if (item.name == "prefix" && item.value && item.value->starts_with("inbox."))
            return true;
    return false;
}

PeltoRequestProfile PeltoRequestProfile::forGET(std::string_view path, const std::vector<QueryItem>& query) {
    // Must come before the general "/v1/kv" rule, which would also match these reads and give them
    // three attempts instead of one.
    if (isInboxLookup(path, query))
        return path == "/v1/kv" ? PeltoRequestProfile{15s, 15s, false, true, 1}
                                : PeltoRequestProfile{6s, 6s, false, true, 1};
    if (path == "/v2/sessions" || path == "/v2/sessions/active")
        return {30s, 75s, true, true, 3};
    // Message reads do not share a fetch with identical requests in flight, unlike the other
    // routes here.
    if (path.starts_with("/v3/sessions/"))
        return {20s, 45s, false, false, 2};
    if (path == "/v1/kv" || path.starts_with("/v1/kv/"))
        return {12s, 30s, false, true, 3};
    return {20s, 45s, false, true, 2};
}

bool PeltoRequestProfile::isRetryable(const std::exception_ptr& failure) {
    auto retryableCode = [](int code) {
        return code == static_cast<int>(URLError::Code::timedOut) ||
               code == static_cast<int>(URLError::Code::networkConnectionLost) ||
               code == static_cast<int>(URLError::Code::cannotConnectToHost) ||
               code == static_cast<int>(URLError::Code::secureConnectionFailed);
    };
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const URLError& e) {
        return retryableCode(e.rawCode());
    } catch (const PeltoAPIError& e) {
        // A wrapped network error keeps the original URL error code, so it is judged by the same
        // list as a bare one.
        if (e.code == PeltoAPIError::Code::network)
            return retryableCode(e.urlErrorCode);
        if (e.code == PeltoAPIError::Code::http)
            return e.status == 502 || e.status == 503 || e.status == 504;
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace zentrova::kit
