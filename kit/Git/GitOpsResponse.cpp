/*
 * Reads the computer's replies to the git calls into typed results. Each entry point first runs
 * acceptedReply, which parses the text and throws a GitOpsError when the reply is unreadable,
 * reports a failure or denies being a repository. The fields are then looked up with firstPresent
 * under several accepted names and converted by lenient readers. A field of an unexpected kind
 * becomes absent or a default instead of an error. No state is kept between calls.
 */
#include "kit/Git/GitOpsResponse.hpp"

#include "kit/Git/GitOpsError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <charconv>
#include <initializer_list>

namespace zentrova::kit {

namespace {

using platform::Json;
namespace json = platform::json;
namespace text = platform::text;
using Keys = std::initializer_list<std::string_view>;

/// The value of the first of `keys` present in `object`, null included; nothing when none is.
const Json* firstPresent(const Json& object, Keys keys) {
    // The order of the keys is their priority, and presence alone decides: for {"path": null,
    // "file": "a"} the null is returned and "file" is not tried. The pointer leads into the
    // object, which must outlive it.
    for (const auto key : keys)
        if (const auto found = object.find(key); found != object.end())
            return &*found;
    return nullptr;
}

std::optional<bool> booleanOf(const Json* value) {
    if (value == nullptr)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number_float())
        return value->get<double>() != 0;
    // Tested before the integer case, which also holds for unsigned values, so that large ones are
    // not read as signed.
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>() != 0;
    if (value->is_number_integer())
        return value->get<std::int64_t>() != 0;
    if (value->is_string()) {
        const std::string word = text::lowercased(value->get_ref<const std::string&>());
        if (word == "true" || word == "1" || word == "yes")
            return true;
        if (word == "false" || word == "0" || word == "no")
            return false;
    }
    // Null, a list, an object or any other word gives no answer, which callers keep apart from
    // false.
    return std::nullopt;
}

std::optional<std::string> textOf(const Json* value, bool booleans = true) {
    if (value == nullptr)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    // With booleans off, a flag is refused instead of becoming "1" or "0"; restoredOf relies on
    // this so that true is not taken for a path.
    if (value->is_boolean())
        return booleans ? std::optional<std::string>(value->get<bool>() ? "1" : "0") : std::nullopt;
    if (value->is_number()) {
        if (const auto whole = json::wholeNumber(*value))
            return std::to_string(*whole);
        return value->dump();
    }
    return std::nullopt;
}

std::optional<std::int64_t> integerOf(const Json* value) {
    if (value == nullptr)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number())
        return json::truncatedNumber(*value);
    if (value->is_string()) {
        std::string_view digits = value->get_ref<const std::string&>();
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        // One sign and then digits only: "-12" passes, while "+", "1.5" and "12 " give nothing.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        // Read with the sign so that the most negative 64-bit number fits.
        const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
        std::int64_t parsed = 0;
        const auto [end, error] =
            std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), parsed);
        // A number beyond 64 bits sets the error: "9223372036854775808" gives nothing, while the
        // same digits with a minus sign still fit.
        if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
            return std::nullopt;
        return parsed;
    }
    return std::nullopt;
}

std::optional<bool> booleanAt(const Json& object, std::string_view key) {
    return booleanOf(firstPresent(object, {key}));
}

/// The reply object after the success check that every reply passes first.
Json acceptedReply(std::string_view reply) {
    // An empty reply counts as an empty object and passes every check below, so status then
    // reports no files and no repository.
    Json object = Json::object();
    if (!reply.empty()) {
        auto parsed = json::tryParse(reply);
        if (!parsed || !parsed->is_object())
            throw GitOpsError::malformed();
        object = std::move(*parsed);
    }
    auto flag = booleanAt(object, "success");
    // Asked only when "success" gives no readable answer, so {"success": true, "ok": false} is
    // accepted.
    if (!flag)
        flag = booleanAt(object, "ok");
    // True only for an explicit false; a missing flag does not equal false and goes on to the
    // later checks.
    if (flag == false) {
        auto message = textOf(firstPresent(object, {"error", "reason", "message"}));
        throw GitOpsError::server(message ? std::move(*message) : KitResources::tr("电脑没有完成 Git 操作"));
    }
    // Comes after the flag, so a reply that fails with its own message shows that message rather
    // than the repository text.
    if (booleanAt(object, "isRepo") == false || booleanAt(object, "isRepository") == false)
        throw GitOpsError::notRepository();
    // Without a readable flag, a non-empty error text is the sign of failure. After an explicit
    // success the same text is ignored.
    if (!flag) {
        if (auto error = textOf(firstPresent(object, {"error"})); error && !error->empty())
            throw GitOpsError::server(std::move(*error));
    }
    return object;
}

std::optional<GitFileChange> fileEntry(const Json& entry) {
    // Only the path is essential: an entry without one is dropped, while missing counts become 0
    // and a missing state becomes unknown.
    auto path = textOf(firstPresent(entry, {"path", "file", "filePath", "name"}));
    if (!path || path->empty())
        return std::nullopt;
    GitFileChange change;
    change.path = std::move(*path);
    change.added =
        integerOf(firstPresent(entry, {"added", "additions", "insertions", "addedLines"})).value_or(0);
    change.removed =
        integerOf(firstPresent(entry, {"removed", "deletions", "deletedLines", "removedLines"})).value_or(0);
    change.state =
        GitFileChange::parseState(textOf(firstPresent(entry, {"status", "state", "kind", "change"})));
    return change;
}

// Also true for an empty array, which therefore takes the first branch of its callers and adds
// nothing.
template <typename Predicate>
bool allElements(const Json& array, Predicate predicate) {
    for (const auto& element : array)
        if (!predicate(element))
            return false;
    return true;
}

std::vector<GitFileChange> filesOf(const Json* value) {
    std::vector<GitFileChange> files;
    if (value == nullptr || !value->is_array())
        return files;
    // The list must be all objects or all strings. A mixed one such as ["a", {"path": "b"}] gives
    // no files at all, not a part of them.
    if (allElements(*value, [](const Json& e) { return e.is_object(); })) {
        for (const auto& element : *value)
            if (auto change = fileEntry(element))
                files.push_back(std::move(*change));
    } else if (allElements(*value, [](const Json& e) { return e.is_string(); })) {
        // Bare paths carry no details, so their counts are 0 and their state is unknown.
        for (const auto& element : *value)
            files.push_back({element.get<std::string>(), 0, 0, GitFileChange::State::unknown});
    }
    return files;
}

std::vector<std::string> restoredOf(const Json* value) {
    std::vector<std::string> paths;
    if (value == nullptr || !value->is_array())
        return paths;
    // Takes the same two uniform shapes as filesOf, but keeps only the paths; an object without a
    // usable path is skipped.
    if (allElements(*value, [](const Json& e) { return e.is_string(); })) {
        for (const auto& element : *value)
            paths.push_back(element.get<std::string>());
    } else if (allElements(*value, [](const Json& e) { return e.is_object(); })) {
        for (const auto& element : *value)
            if (auto path = textOf(firstPresent(element, {"path", "file", "name"}), false))
                paths.push_back(std::move(*path));
    }
    return paths;
}

} // namespace

GitStatusReport GitOpsResponse::status(std::string_view reply) {
    const Json object = acceptedReply(reply);
    GitStatusReport report;
    report.files = filesOf(firstPresent(object, {"files", "changes", "entries"}));
    // Listed files count as proof of a repository when the flag is missing or unreadable. A false
    // "isRepo" or "isRepository" has already thrown in acceptedReply, so a false that gets here
    // came under "repo", and it too yields to listed files.
    report.isRepository =
        booleanOf(firstPresent(object, {"isRepo", "isRepository", "repo"})) == true || !report.files.empty();
    report.branch = textOf(firstPresent(object, {"branch", "currentBranch", "head"}));
    return report;
}

GitDiffReport GitOpsResponse::diff(std::string_view reply) {
    const Json object = acceptedReply(reply);
    // Missing counts are passed on as absent, not as 0, so that make counts them from the diff. A
    // missing path or diff becomes an empty text.
    return GitDiffReport::make(
        textOf(firstPresent(object, {"path", "file", "filePath"})).value_or(""),
        textOf(firstPresent(object, {"diff", "patch", "text", "content"})).value_or(""),
        integerOf(firstPresent(object, {"added", "additions", "insertions"})),
        integerOf(firstPresent(object, {"removed", "deletions"})));
}

GitCommitResult GitOpsResponse::commit(std::string_view reply) {
    const Json object = acceptedReply(reply);
    GitCommitResult result;
    // Hash and message stay absent when the reply lacks them, whereas a missing count below
    // becomes 0.
    result.hash = textOf(firstPresent(object, {"hash", "commit", "commitHash", "sha"}));
    result.message = textOf(firstPresent(object, {"message", "summary"}));
    result.committedCount = integerOf(firstPresent(object, {"committed", "count", "fileCount"})).value_or(0);
    return result;
}

GitRestoreResult GitOpsResponse::restore(std::string_view reply) {
    const Json object = acceptedReply(reply);
    // A missing or unusable list gives an empty result, not an error, since acceptedReply has
    // already ruled out a reported failure.
    return {restoredOf(firstPresent(object, {"restored", "paths", "files", "discarded"}))};
}

} // namespace zentrova::kit
