/*
 * Reads an update feed into releases and picks the one to offer. Parsing searches the text for the
 * few tags it needs instead of building a document tree, and it is all or nothing: a malformed
 * item makes the whole feed fail. The choice is a separate step that takes the parsed list, the
 * allowed channels and the running version.
 */
#include "app/Update/AppUpdateFeed.hpp"

#include "app/Update/AppUpdateConfig.hpp"
#include "platform/text/Text.hpp"

#include <charconv>

namespace zentrova::app {

namespace {

/// `text` with the predefined entities and character references decoded; nothing when an
/// ampersand starts no known reference.
std::optional<std::string> decodedFeedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The index moves inside the body, by one for a plain character and past the semicolon for a
    // reference.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const auto end = text.find(';', i);
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto name = text.substr(i + 1, end - i - 1);
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            // Only a lower-case x marks hexadecimal, so "&#65;" and "&#x41;" both give "A".
            const bool hex = name[1] == 'x';
            const auto digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [rest, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // The digits must be used up completely, and zero, values beyond the Unicode range and
            // surrogates are refused because they stand for no character that belongs in the text.
            if (digits.empty() || error != std::errc() || rest != digits.data() + digits.size() ||
                code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return std::nullopt;
            out += platform::text::utf8(static_cast<char32_t>(code));
        } else
            return std::nullopt;
        // Decoded output is not scanned again, so "&amp;lt;" becomes the text "&lt;" and not "<".
        i = end + 1;
    }
    return out;
}

/// The text of the first `<name>…</name>` (or `<name …>`) in `item`, decoded and trimmed; empty when
/// there is none. Nothing when its text does not decode.
std::optional<std::string> feedElement(std::string_view item, std::string_view name) {
    const std::string open = "<" + std::string(name);
    for (std::size_t at = item.find(open); at != std::string_view::npos; at = item.find(open, at + 1)) {
        // The character after the name must end it, otherwise a search for "title" would stop at a
        // tag such as "<titles>".
        const auto after = at + open.size();
        if (after >= item.size() || (item[after] != '>' && item[after] != ' ' && item[after] != '\t' &&
                                     item[after] != '\n' && item[after] != '\r'))
            continue;
        const auto start = item.find('>', after);
        if (start == std::string_view::npos)
            return std::nullopt;
        // A self-closing tag such as "<link />" has no text and no closing tag to look for.
        if (item[start - 1] == '/')
            return std::string();
        const auto close = item.find("</" + std::string(name) + ">", start + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        auto text = decodedFeedText(item.substr(start + 1, close - start - 1));
        if (!text)
            return std::nullopt;
        // Trimming follows decoding, so blanks written as character references at the ends are
        // removed too.
        const auto first = text->find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return std::string();
        const auto last = text->find_last_not_of(" \t\r\n");
        return text->substr(first, last - first + 1);
    }
    // An absent element is not an error, which lets parse tell a missing field from a broken one.
    return std::string();
}

} // namespace

std::optional<std::vector<AppUpdateRelease>> AppUpdateFeed::parse(std::string_view xml) {
    // The size is tested first, so an oversized feed is refused without checking its encoding.
    if (xml.size() > maxBytes || !platform::text::isValidUTF8(xml))
        return std::nullopt;
    const auto rss = xml.find("<rss");
    if (rss == std::string_view::npos || xml.find("</rss>", rss) == std::string_view::npos)
        return std::nullopt;
    std::vector<AppUpdateRelease> releases;
    // The step searches from the current position, so every path through the body has to move it
    // forward or the same item would be found again.
    for (std::size_t at = xml.find("<item", rss); at != std::string_view::npos; at = xml.find("<item", at)) {
        // 5 is the length of "<item"; the test below passes over longer names such as "<items>".
        const auto after = at + 5;
        if (after < xml.size() && xml[after] != '>' && xml[after] != ' ' && xml[after] != '\t' &&
            xml[after] != '\n' && xml[after] != '\r') {
            at = after;
            continue;
        }
        const auto end = xml.find("</item>", after);
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto item = xml.substr(after, end - after);
        AppUpdateRelease release;
        auto version = feedElement(item, "version");
        auto channel = feedElement(item, "releaseChannel");
        auto title = feedElement(item, "title");
        auto link = feedElement(item, "link");
        // One unreadable field rejects the feed, including the items already collected.
        if (!version || !channel || !title || !link)
            return std::nullopt;
        // An item without a version cannot be compared and is dropped, while an empty channel is
        // kept and stands for the default one.
        if (!version->empty())
            releases.push_back(
                {std::move(*version), std::move(*channel), std::move(*title), std::move(*link)});
        // 7 is the length of "</item>".
        at = end + 7;
    }
    return releases;
}

// With 1.4 running and no extra channels, a list of 1.5 on the default channel and 1.6 on "beta"
// offers 1.5; with "beta" allowed it offers 1.6.
std::optional<AppUpdateRelease> AppUpdateFeed::newestOffer(const std::vector<AppUpdateRelease>& releases,
                                                           const std::set<std::string>& channels,
                                                           std::string_view current) {
    const AppUpdateRelease* best = nullptr;
    for (const auto& release : releases) {
        if (!release.channel.empty() && !channels.count(release.channel))
            continue;
        // Equal versions are skipped as well, so "1.4.0" is not offered to a running "1.4".
        if (AppUpdateConfig::compare(release.version, current) <= 0)
            continue;
        // The strict comparison keeps the earlier entry when two versions are equal. The pointer
        // refers into the caller's list, and the release is copied on return.
        if (!best || AppUpdateConfig::compare(release.version, best->version) > 0)
            best = &release;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace zentrova::app
