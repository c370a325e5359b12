/*
 * Parses a session's agent state into the requests still waiting and reduces their arguments to
 * text short enough for a watch. pendingRequests drives the rest: for each open request it asks
 * for a first question and a target, and the target is either a path's last component or free text
 * passed through scrub. Members of an unexpected type mostly read as absent, so one odd request
 * does not hide the others.
 */
#include "watchdirect/WatchDirectAgentState.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::watchdirect {

namespace {

using platform::Json;
namespace text = platform::text;

// The result refers either into the given object or to one shared empty object, so callers can
// search it without a null check, but must not keep it longer than the JSON they passed.
const Json& objectMember(const Json& object, const char* key) {
    static const Json empty = Json::object();
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : empty;
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

/// Milliseconds since 1970 as a date; 1970 for a value that is not a number or that no date holds.
WatchTime creationTime(const Json& request) {
    auto it = request.find("createdAt");
    if (it == request.end() || !it->is_number())
        return WatchTime{};
    // Division in floating point keeps the fraction: 1500 becomes 1.5 seconds.
    const double seconds = it->get<double>() / 1000.0;
    // The range test must precede the cast below, because converting a floating-point value that
    // an integer tick count cannot hold is undefined.
    const double limit = static_cast<double>(
        std::chrono::duration_cast<std::chrono::seconds>(WatchTime::duration::max()).count());
    if (!std::isfinite(seconds) || seconds >= limit || seconds <= -limit)
        return WatchTime{};
    return WatchTime(std::chrono::duration_cast<WatchTime::duration>(std::chrono::duration<double>(seconds)));
}

// A character may hold several code points; the first alone decides, so a letter with a combining
// mark counts once.
bool countsTowardsRun(const std::string& character) {
    if (character == "-" || character == "_")
        return true;
    const char32_t first = text::firstCodePoint(character);
    return text::isAlphabetic(first) || text::isNumeric(first);
}

// Only U+0020 separates words; a tab stays inside its word.
bool isSpaceCharacter(char32_t c) {
    return c == U' ';
}

/// The last path component, a trailing slash ignored ("/" stays "/").
std::string lastComponent(std::string_view path) {
    // One character is always left, so "//" shrinks to "/", while "/srv/app/" becomes "/srv/app"
    // and yields "app".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

std::optional<std::vector<WatchDirectRequest>>
WatchDirectAgentState::pendingRequests(std::string_view agentStateJSON, const std::string& sessionId) {
    auto root = platform::json::tryParse(agentStateJSON);
    if (!root || !root->is_object())
        return std::nullopt;
    const Json& requests = objectMember(*root, "requests");
    const Json& completed = objectMember(*root, "completedRequests");
    std::vector<WatchDirectRequest> pending;
    for (const auto& [id, value] : requests.items()) {
        // An id among the completed requests closes the request, whatever value is stored there.
        if (completed.contains(id) || !value.is_object())
            continue;
        const Json& arguments = objectMember(value, "arguments");
        WatchDirectRequest request;
        request.id = id;
        request.sessionId = sessionId;
        request.tool = stringMember(value, "tool").value_or("unknown");
        request.createdAt = creationTime(value);
        // Tried for each tool, not just for one that asks questions; without a usable question
        // both fields keep their defaults.
        if (auto question = firstQuestion(arguments)) {
            request.question = std::move(question->first);
            request.options = std::move(question->second);
        }
        request.target = target(request.tool, arguments);
        pending.push_back(std::move(request));
    }
    // Stable, so requests with equal times, such as several that fell back to 1970, keep their
    // iteration order.
    std::stable_sort(
        pending.begin(), pending.end(),
        [](const WatchDirectRequest& a, const WatchDirectRequest& b) { return a.createdAt < b.createdAt; });
    return pending;
}

std::optional<std::pair<std::string, std::vector<std::string>>>
WatchDirectAgentState::firstQuestion(const Json& arguments) {
    if (!arguments.is_object())
        return std::nullopt;
    auto questions = arguments.find("questions");
    if (questions == arguments.end() || !questions->is_array() || questions->empty())
        return std::nullopt;
    // One entry that is not an object voids the whole list, although only the first is used.
    if (!std::all_of(questions->begin(), questions->end(), [](const Json& q) { return q.is_object(); }))
        return std::nullopt;
    const Json& first = questions->front();
    auto question = stringMember(first, "question");
    if (!question)
        return std::nullopt;
    std::string trimmed = text::trim(*question, text::isSpaceOrNewline);
    if (trimmed.empty())
        return std::nullopt;
    std::vector<std::string> options;
    auto optionList = first.find("options");
    // A malformed option list costs only the options; the question is still returned.
    if (optionList != first.end() && optionList->is_array() &&
        std::all_of(optionList->begin(), optionList->end(), [](const Json& o) { return o.is_object(); })) {
        for (const Json& option : *optionList) {
            auto label = stringMember(option, "label");
            if (!label)
                continue;
            std::string cleaned = text::trim(*label, text::isSpaceOrNewline);
            // Long labels are dropped, not cut, and free their place: "Yes", "Not right now", "No"
            // give "Yes" and "No", since the second has 13 characters against a limit of 8.
            if (cleaned.empty() || text::characterCount(cleaned) > WatchDirectRequest::maxOptionCharacters)
                continue;
            options.push_back(std::move(cleaned));
            if (options.size() == WatchDirectRequest::maxOptions)
                break;
        }
    }
    return std::pair{text::prefixCharacters(trimmed, WatchDirectRequest::maxQuestionCharacters),
                     std::move(options)};
}

std::string WatchDirectAgentState::target(std::string_view, const Json& arguments) {
    if (!arguments.is_object())
        return "";
    // A text command settles the target even when it is blank; the keys below are then not
    // consulted.
    if (auto command = stringMember(arguments, "command")) {
        std::string_view rest = *command;
        std::string_view firstLine;
        // Leading empty lines are passed over: "\n\nls -l\npwd" stops at "ls -l". A line of spaces
        // is not empty and ends the search.
        while (!rest.empty()) {
            const auto feed = rest.find('\n');
            firstLine = rest.substr(0, feed);
            rest = feed == std::string_view::npos ? std::string_view{} : rest.substr(feed + 1);
            if (!firstLine.empty())
                break;
        }
        return scrub(firstLine);
    }
    // The order is the precedence: the first key holding non-empty text decides, so a path wins
    // over a pattern.
    for (const char* key : {"file_path", "path", "notebook_path", "url", "pattern", "query"}) {
        auto value = stringMember(arguments, key);
        if (!value || value->empty())
            continue;
        if (std::string_view(key).ends_with("path"))
            return lastComponent(*value);
        return scrub(*value);
    }
    return "";
}

std::string WatchDirectAgentState::scrub(std::string_view input) {
    std::string joined;
    for (const auto& word : text::split(input, isSpaceCharacter)) {
        // Counts the qualifying characters of the whole word, not its longest unbroken stretch:
        // two halves of 14 letters joined by "=" reach 28, and the entire word is replaced.
        std::size_t run = 0;
        for (const auto& character : text::characters(word))
            if (countsTowardsRun(character))
                ++run;
        if (!joined.empty())
            joined += ' ';
        if (run >= scrubMinimumRun && word.find('/') == std::string::npos)
            joined += text::ellipsis;
        else
            joined += word;
    }
    // Cutting comes last, so a word is judged at its full length before the limit applies.
    return text::prefixCharacters(joined, maxTargetCharacters);
}

} // namespace zentrova::watchdirect
