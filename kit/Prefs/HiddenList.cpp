/*
 * Keeps time-stamped hide and show marks for sessions and folders, and answers from them whether a
 * session is hidden. Paths go through `normalize` both when a rule is stored and when one is
 * matched, so different spellings of a folder meet in one form. The setters push each new time
 * past the entry it replaces, and `merged` relies on those times to choose between two copies. The
 * JSON functions carry switched-off entries too, since a merge needs them to override an older
 * hide.
 */
#include "kit/Prefs/HiddenList.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace zentrova::kit {

namespace json = platform::json;
namespace text = platform::text;

namespace {

/// Just after `previous`, or `previous` itself at the top of the range: a change never goes back.
std::int64_t after(std::int64_t previous) {
    return previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
}

/// Whether `other` replaces `mine` in a merge: later, or equally late and hiding where mine shows.
template <typename Entry>
bool wins(const Entry& other, const Entry& mine) {
    // On a full tie the entry already held stays. At equal times a hide replaces a show but never
    // the reverse, so two copies of a session mark merge to the same result from either side.
    return other.at > mine.at || (other.at == mine.at && other.hidden && !mine.hidden);
}

template <typename Map>
void mergeInto(Map& base, const Map& other) {
    for (const auto& [key, entry] : other) {
        // Keys found only in `base` are never visited and so stay as they are.
        const auto found = base.find(key);
        if (found == base.end())
            base.emplace(key, entry);
        else if (wins(entry, found->second))
            found->second = entry;
    }
}

} // namespace

HiddenList::HiddenList(Sessions sessionMarks, Folders folderRules)
    : sessions(std::move(sessionMarks))
    , folders(std::move(folderRules)) {}

std::string HiddenList::folderKey(std::string_view machineID, std::string_view normalizedPath) {
    std::string key(machineID);
    // The separator keeps the two parts apart: without it, machine "a" with path "b/c" and machine
    // "ab" with path "/c" could run together in similar ways.
    key += '\n';
    key += normalizedPath;
    return key;
}

bool HiddenList::isEmpty() const {
    // Looks at the flags, not at the map sizes, so a list holding only entries that show again
    // still counts as empty.
    return std::none_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.second.hidden; }) &&
           std::none_of(folders.begin(), folders.end(), [](const auto& f) { return f.second.hidden; });
}

std::vector<std::string> HiddenList::activeSessionIDs() const {
    std::vector<std::string> ids;
    for (const auto& [id, mark] : sessions)
        if (mark.hidden)
            ids.push_back(id);
    return ids; // the map keeps them in ascending order
}

std::vector<HiddenList::FolderRule> HiddenList::activeFolders() const {
    std::vector<FolderRule> rules;
    for (const auto& [key, rule] : folders)
        if (rule.hidden)
            rules.push_back(rule);
    // By the rules' own fields: the key order differs once a machine id holds a character below "\n".
    std::sort(rules.begin(), rules.end(), [](const FolderRule& a, const FolderRule& b) {
        // With machine ids "a" and "a\t", the keys put "a\t" first because a tab sorts below the
        // line feed, while this comparison puts "a" first. `matchingFolder` returns the first hit,
        // so this order also decides which of several nested rules it reports.
        return a.machineID != b.machineID ? a.machineID < b.machineID : a.path < b.path;
    });
    return rules;
}

std::string HiddenList::normalize(std::string_view path, std::optional<std::string_view> home) {
    std::string result = text::nfc(text::trim(path, text::isSpaceOrNewline));
    // Only a bare "~" or "~/" is expanded; "~bob/x" stays as written. This must come before the
    // slash clean-up: home "/home/bob/" with "~/src" gives "/home/bob//src", which the next loop
    // repairs.
    if (home && !home->empty() && (result == "~" || result.starts_with("~/")))
        result = text::nfc(*home) + result.substr(1);
    // The search resumes at the same position after each erase, so "a///b" becomes "a//b" and then
    // "a/b".
    for (auto at = result.find("//"); at != std::string::npos; at = result.find("//", at))
        result.erase(at, 1);
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

bool HiddenList::pathIsInside(std::string_view path, std::string_view folder,
                              std::optional<std::string_view> home) {
    const std::string p = normalize(path, home);
    const std::string f = normalize(folder, home);
    if (p.empty() || f.empty())
        return false;
    // The root needs its own case: the general test below would look for a second "/" right after
    // the first, which a normalised path never has.
    if (f == "/")
        return p.starts_with('/');
    // The character after the prefix must be a slash, so "/work/app2" is not inside "/work/app"
    // although it starts with it, while "/work/app/src" is.
    return p == f || (p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/');
}

bool HiddenList::isSessionMarked(std::string_view sessionID) const {
    const auto found = sessions.find(sessionID);
    return found != sessions.end() && found->second.hidden;
}

std::optional<HiddenList::FolderRule> HiddenList::matchingFolder(std::optional<std::string_view> machineID,
                                                                 std::optional<std::string_view> path,
                                                                 std::optional<std::string_view> home) const {
    if (!machineID || !path || path->empty())
        return std::nullopt;
    // `activeFolders` returns copies, so moving the match out leaves the stored rule untouched.
    for (auto& rule : activeFolders())
        if (rule.machineID == *machineID && pathIsInside(*path, rule.path, home))
            return std::move(rule);
    return std::nullopt;
}

bool HiddenList::isHidden(std::string_view sessionID, std::optional<std::string_view> machineID,
                          std::optional<std::string_view> path, std::optional<std::string_view> home) const {
    return isSessionMarked(sessionID) || matchingFolder(machineID, path, home).has_value();
}

std::int64_t HiddenList::nowMillis() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

void HiddenList::setSession(const std::string& sessionID, bool hidden, std::int64_t at) {
    const auto found = sessions.find(sessionID);
    // An id without a mark starts from 0, which makes 1 the lowest time stored. With a mark at
    // 500, a change at 400 is stored at 501 and one at 900 at 900.
    const std::int64_t floor = after(found == sessions.end() ? 0 : found->second.at);
    sessions[sessionID] = SessionMark{.hidden = hidden, .at = std::max(at, floor)};
}

void HiddenList::setFolder(const std::string& machineID, std::string_view path, bool hidden,
                           std::optional<std::string_view> home, std::int64_t at) {
    std::string normalized = normalize(path, home);
    // Checked before the key is built, so no rule with an empty path is stored.
    if (normalized.empty())
        return;
    std::string key = folderKey(machineID, normalized);
    const auto found = folders.find(key);
    const std::int64_t floor = after(found == folders.end() ? 0 : found->second.at);
    folders[std::move(key)] = FolderRule{
        .machineID = machineID, .path = std::move(normalized), .hidden = hidden, .at = std::max(at, floor)};
}

HiddenList HiddenList::merged(const HiddenList& other) const {
    // Works on a copy; neither this list nor `other` changes.
    HiddenList result = *this;
    mergeInto(result.sessions, other.sessions);
    mergeInto(result.folders, other.folders);
    return result;
}

std::string HiddenList::json() const {
    platform::Json marks = platform::Json::object();
    for (const auto& [id, mark] : sessions)
        marks[id] = platform::Json{{"hidden", mark.hidden}, {"at", mark.at}};
    platform::Json rules = platform::Json::object();
    for (const auto& [key, rule] : folders)
        rules[key] = platform::Json{
            {"machineID", rule.machineID}, {"path", rule.path}, {"hidden", rule.hidden}, {"at", rule.at}};
    try {
        return json::writeCompact(
            platform::Json{{"v", v}, {"sessions", std::move(marks)}, {"folders", std::move(rules)}});
    } catch (const platform::Json::exception& e) {
        // An id or path that is not UTF-8 has no JSON text.
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "", e.what());
    }
}

HiddenList HiddenList::fromJSON(std::string_view jsonText) {
    const platform::Json document = json::parse(jsonText);
    json::requireObject(document, "hidden list");
    HiddenList list;
    list.v = json::requiredInt(document, "v");
    const auto& marks = json::requiredMember(document, "sessions");
    json::requireObject(marks, "sessions");
    for (const auto& [id, mark] : marks.items()) {
        json::requireObject(mark, id);
        list.sessions.emplace(id, SessionMark{.hidden = json::requiredBool(mark, "hidden"),
                                              .at = json::requiredInt(mark, "at")});
    }
    const auto& rules = json::requiredMember(document, "folders");
    json::requireObject(rules, "folders");
    for (const auto& [key, rule] : rules.items()) {
        json::requireObject(rule, key);
        // The key is taken as written, not rebuilt from the machine id and path. Matching reads
        // the fields, whereas `setFolder` and merging look entries up by key, so the two must
        // agree.
        list.folders.emplace(key, FolderRule{.machineID = json::requiredString(rule, "machineID"),
                                             .path = json::requiredString(rule, "path"),
                                             .hidden = json::requiredBool(rule, "hidden"),
                                             .at = json::requiredInt(rule, "at")});
    }
    return list;
}

} // namespace zentrova::kit
