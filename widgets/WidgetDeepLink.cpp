/*
 * Turns widget links into typed WidgetDeepLink values and back, and matches spoken agent names to
 * agents that can be started. parse splits the address into scheme, host, decoded path segments
 * and raw query, then lets the host pick the kind; url writes a kind back as text through the
 * local encoder. A refused address comes back as nullopt. On the voice side, offers builds a list
 * and match searches whichever list it is handed. Nothing is kept between calls.
 */
#include "widgets/WidgetDeepLink.hpp"

#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"
#include "widgets/WidgetText.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace zentrova::widgets {

namespace text = platform::text;

namespace {

bool deepLinkIsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// holding a non-ASCII byte can have.
bool deepLinkIsUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool deepLinkIsSubDelimiter(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Text a URL may carry as written: printable ASCII without the characters that must always be
// escaped, and every "%" starting an escape.
bool deepLinkIsWellFormed(std::string_view url) {
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c >= 0x7f ||
            std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
        // The length test comes first so the two digits are never read past the end: "%4" at the
        // end of the text is refused, "%41" passes.
        if (c == '%' && (i + 2 >= url.size() || !deepLinkIsHex(url[i + 1]) || !deepLinkIsHex(url[i + 2])))
            return false;
    }
    return true;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes, and a space (0x20)
// becomes "%20". The slash is kept in both modes.
std::string deepLinkEncode(std::string_view value, bool forQuery) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        bool keep = deepLinkIsUnreserved(c) || ch == ':' || ch == '@' || ch == '/';
        // In a query "&" and "=" separate items and names, and many readers take "+" for a space,
        // so these three are escaped there but kept in a path.
        if (!keep && deepLinkIsSubDelimiter(ch))
            keep = !forQuery || (ch != '&' && ch != '=' && ch != '+');
        // A query starts at the first "?", so a later one is plain text; in a path it would start
        // the query and is escaped.
        if (!keep && forQuery && ch == '?')
            keep = true;
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

// The query stays undecoded because its separators have to be found before escapes are undone. It
// is nullopt without a "?" and empty when nothing follows one. User and port are only noted as
// present; their text is dropped.
struct DeepLinkParts {
    std::string scheme;
    std::string host;
    bool hasUser = false;
    bool hasPort = false;
    std::vector<std::string> segments; // decoded once, the root and empty components left out
    std::optional<std::string> query;
};

std::optional<DeepLinkParts> deepLinkSplit(std::string_view url) {
    if (!deepLinkIsWellFormed(url))
        return std::nullopt;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return std::nullopt;
    DeepLinkParts parts;
    for (const char c : url.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        parts.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto rest = url.substr(colon + 1);
    // The fragment goes before the query is looked for, so a "?" behind "#" does not start one.
    rest = rest.substr(0, rest.find('#'));
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        parts.query = std::string(rest.substr(mark + 1));
        rest = rest.substr(0, mark);
    }
    if (rest.starts_with("//")) {
        const auto end = rest.find('/', 2);
        auto authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            parts.hasUser = true;
            authority = authority.substr(at + 1);
        }
        // A colon with "]" after it belongs to a bracketed IPv6 host such as "[::1]" and is not a
        // port separator. A trailing colon with no digits is cut off without counting as a port.
        if (const auto portColon = authority.rfind(':');
            portColon != std::string_view::npos && authority.find(']', portColon) == std::string_view::npos) {
            parts.hasPort = portColon + 1 < authority.size();
            authority = authority.substr(0, portColon);
        }
        parts.host = text::lowercased(authority);
    }
    std::size_t start = 0;
    // The bound includes rest.size(), so an empty path or one ending in "/" gets a last, empty
    // component and then leaves through the break. "/abc//say" yields "abc" and "say".
    while (start <= rest.size()) {
        const auto slash = rest.find('/', start);
        const auto component =
            rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!component.empty()) {
            auto decoded = text::percentDecoded(component);
            if (!decoded)
                return std::nullopt;
            parts.segments.push_back(std::move(*decoded));
        }
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// An identifier from a segment: decoded once more, nothing when that fails or leaves nothing.
std::optional<std::string> deepLinkIdentifier(const DeepLinkParts& parts, std::size_t index) {
    if (index >= parts.segments.size())
        return std::nullopt;
    auto decoded = text::percentDecoded(parts.segments[index]);
    if (!decoded || decoded->empty())
        return std::nullopt;
    return decoded;
}

// Splits first and decodes after, so an escaped "&" or "=" stays inside its name or value.
// "a=1&b&c=" gives a with "1", b with no value and c with an empty value. One part that cannot be
// decoded fails the whole query.
std::optional<std::vector<domain::ZentQueryItem>> deepLinkQueryItems(const std::string& query) {
    std::vector<domain::ZentQueryItem> items;
    if (query.empty())
        return items;
    std::size_t start = 0;
    while (start <= query.size()) {
        const auto amp = query.find('&', start);
        const auto item =
            std::string_view(query).substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const auto equals = item.find('=');
        auto name = text::percentDecoded(item.substr(0, equals));
        if (!name)
            return std::nullopt;
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = text::percentDecoded(item.substr(equals + 1));
            if (!value)
                return std::nullopt;
        }
        items.push_back({std::move(*name), std::move(value)});
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return items;
}

std::optional<WidgetDeepLink> deepLinkZent(const DeepLinkParts& parts) {
    if (!parts.segments.empty() || parts.hasUser || parts.hasPort)
        return std::nullopt;
    if (!parts.query)
        return WidgetDeepLink::of(WidgetDeepLink::Kind::zent);
    const auto items = deepLinkQueryItems(*parts.query);
    // A query that cannot be decoded or has no items still opens the plain zent kind; one that
    // decodes but gives no usable target is refused below.
    if (!items || items->empty())
        return WidgetDeepLink::of(WidgetDeepLink::Kind::zent);
    const auto target = domain::ZentDeepTarget::fromQueryItems(*items);
    if (!target || target->isEmpty())
        return std::nullopt;
    return WidgetDeepLink::zentTarget(*target);
}

} // namespace

std::optional<WidgetDeepLink> WidgetDeepLink::parse(std::string_view url) {
    const auto parts = deepLinkSplit(url);
    // The parsed scheme is already lower case, so the constant must be lower case too for any link
    // to match.
    if (!parts || parts->scheme != scheme)
        return std::nullopt;
    const auto& host = parts->host;
    if (host == "zent")
        return deepLinkZent(*parts);
    // An address without a host opens home, whatever its path holds.
    if (host == "home" || host.empty())
        return of(Kind::home);
    if (host == "waiting")
        return of(Kind::waiting);
    if (host == "tasks")
        return of(Kind::tasks);
    if (host == "newtask" || host == "new-task")
        return of(Kind::newTask);
    if (host == "machine" || host == "computer") {
        auto id = deepLinkIdentifier(*parts, 0);
        if (!id)
            return std::nullopt;
        return machine(std::move(*id));
    }
    if (host == "session") {
        auto id = deepLinkIdentifier(*parts, 0);
        if (!id)
            return std::nullopt;
        const auto& segments = parts->segments;
        // "session/abc/approval/7" gives approval 7 of session abc. When the approval id is absent
        // or unusable, id has not been moved from yet and control falls through to the plain
        // session link.
        if (segments.size() >= 3 && segments[1] == "approval")
            if (auto approvalID = deepLinkIdentifier(*parts, 2))
                return approval(std::move(*id), std::move(*approvalID));
        if (segments.size() >= 2 && segments[1] == "say")
            return sessionSay(std::move(*id));
        return session(std::move(*id));
    }
    return std::nullopt;
}

std::string WidgetDeepLink::url() const {
    const std::string base = std::string(scheme) + "://";
    switch (kind) {
    case Kind::home:
        return base + "home";
    case Kind::waiting:
        return base + "waiting";
    case Kind::tasks:
        return base + "tasks";
    case Kind::newTask:
        return base + "newtask";
    case Kind::zent:
        return base + "zent";
    case Kind::zentTarget: {
        std::string out = base + "zent";
        const auto items = target.queryItems();
        for (std::size_t i = 0; i < items.size(); ++i) {
            out += i ? "&" : "?";
            out += deepLinkEncode(items[i].name, true);
            // An item without a value is written without "=", which keeps it distinct from one
            // with an empty value when read back.
            if (items[i].value)
                out += "=" + deepLinkEncode(*items[i].value, true);
        }
        return out;
    }
    case Kind::machine:
        return base + "machine/" + deepLinkEncode(id, false);
    case Kind::session:
        return base + "session/" + deepLinkEncode(id, false);
    case Kind::sessionSay:
        return base + "session/" + deepLinkEncode(id, false) + "/say";
    case Kind::approval:
        return base + "session/" + deepLinkEncode(id, false) + "/approval/" +
               deepLinkEncode(approvalID, false);
    }
    // Reached only if kind holds a value outside the cases above.
    return base + "home";
}

namespace {

// Drops whitespace and case, so "Open Code" and "opencode" compare equal.
std::string intentComparisonKey(std::string_view value) {
    std::u32string kept;
    for (const char32_t c : text::codePoints(value))
        if (!text::isWhiteSpace(c))
            kept += c;
    return text::lowercased(text::utf8(kept));
}

} // namespace

// Keeps the order of startable and lists each id once. Installed ids are trimmed and lower-cased
// before the lookup but startable ids are used as they are, so those must already have that form.
// With startable b, a, b and installed " A " (blank name) and "b" ("Bee"), the result is b "Bee",
// then a "a".
std::vector<WidgetIntentAgentOffer>
WidgetIntentAgentResolver::offers(const std::vector<WidgetIntentAgentOffer>& installed,
                                  const std::vector<std::string>& startable) {
    const std::set<std::string> startableSet(startable.begin(), startable.end());
    std::map<std::string, std::string> names;
    for (const auto& offer : installed) {
        // The first installed offer for an id wins, even if its name is blank and the id has to
        // stand in for it.
        auto key = text::lowercased(trimmedText(offer.id));
        if (key.empty() || !startableSet.contains(key) || names.contains(key))
            continue;
        auto name = trimmedText(offer.name);
        names.emplace(key, name.empty() ? key : std::move(name));
    }
    std::vector<WidgetIntentAgentOffer> out;
    std::set<std::string> placed;
    for (const auto& id : startable) {
        const auto found = names.find(id);
        if (found != names.end() && placed.insert(id).second)
            out.push_back({id, found->second});
    }
    return out;
}

// Exact matches on id or name shut out partial ones: "code" returns only "Code" even when "Code
// Max" is offered too. Partial matching looks at names alone, and several offers may come back in
// the order given.
std::vector<WidgetIntentAgentOffer>
WidgetIntentAgentResolver::match(std::string_view spoken, const std::vector<WidgetIntentAgentOffer>& offers) {
    const auto query = intentComparisonKey(spoken);
    // An empty query would be found inside every name, so blank speech has to stop here.
    if (query.empty())
        return {};
    std::vector<WidgetIntentAgentOffer> exact;
    for (const auto& offer : offers)
        if (intentComparisonKey(offer.id) == query || intentComparisonKey(offer.name) == query)
            exact.push_back(offer);
    if (!exact.empty())
        return exact;
    std::vector<WidgetIntentAgentOffer> contained;
    for (const auto& offer : offers)
        if (intentComparisonKey(offer.name).find(query) != std::string::npos)
            contained.push_back(offer);
    return contained;
}

} // namespace zentrova::widgets
